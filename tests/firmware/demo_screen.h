// Reads the built-in firmware's screen back as text: the dot picture printed
// by vorna-cli --lcd-text, cut into 4 lines of 40 cells of 6 x 8 dots, each
// cell matched against the firmware's own font (firmware/font5x7.txt). The
// cursor is a line under its cell, in the cell's bottom row.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vorna::test {

constexpr int screenLines = 4;
constexpr int lineChars = 40;
constexpr int cellWidth = 6;                       // five dot columns and a blank one
constexpr int cellHeight = 8;                      // seven dot rows and a blank one
constexpr int dotColumns = lineChars * cellWidth;  // 240
constexpr int dotRows = screenLines * cellHeight;  // 32

// A character cell as 8 rows of 6 '#'/'.' characters, top row first.
using CellPicture = std::string;

struct Font {
    std::map<CellPicture, char> characters;
    std::vector<std::string> errors;  // what is wrong with the font file
    size_t drawn = 0;                 // characters in the file
};

// Reads the font file: for each character a line "char HH" (hex code) and
// its 7 rows of 5 dots; lines starting with // and empty lines are skipped.
inline Font loadFont(const std::string& path) {
    Font font;
    std::ifstream in(path);
    if (!in) {
        font.errors.push_back("cannot read " + path);
        return font;
    }
    std::string line;
    int code = -1;
    std::vector<std::string> rows;
    auto finish = [&] {
        if (code < 0) return;
        if (rows.size() != 7) font.errors.push_back("character " + std::to_string(code) + ": not 7 rows");
        CellPicture cell;
        for (const std::string& row : rows) cell += row + ".";
        cell += std::string(cellWidth, '.');
        if (!font.characters.emplace(cell, static_cast<char>(code)).second)
            font.errors.push_back("character " + std::to_string(code) + " looks like another one");
        ++font.drawn;
        rows.clear();
    };
    while (std::getline(in, line)) {
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        if (line.rfind("char ", 0) == 0) {
            finish();
            code = std::stoi(line.substr(5), nullptr, 16);
            continue;
        }
        if (line.size() != 5 || line.find_first_not_of("#.") != std::string::npos)
            font.errors.push_back("bad row '" + line + "'");
        rows.push_back(line);
    }
    finish();
    return font;
}

struct DemoScreen {
    bool found = false;                          // the dot picture was in the output
    std::array<std::string, screenLines> lines;  // 40 characters each
    std::vector<std::string> unknownCells;       // "line L cell C" where no character matched
    std::string indicators;                      // after "indicators:", e.g. " 0 8"
    bool blank = false;                          // no dot set at all
    int cursorLine = -1;                         // where the cursor shows, if it does
    int cursorColumn = -1;
};

// Decodes the output of --lcd-text; a cell that is no character of the font
// reads as '\x7F' and is listed in unknownCells.
inline DemoScreen readScreen(const std::string& output, const Font& font) {
    DemoScreen screen;
    std::vector<std::string> dots;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (dots.size() < static_cast<size_t>(dotRows)) {
            if (line.size() == static_cast<size_t>(dotColumns) && line.find_first_not_of("#.") == std::string::npos)
                dots.push_back(line);
            else dots.clear();
            continue;
        }
        if (line.rfind("indicators:", 0) == 0) {
            screen.indicators = line.substr(11);
            screen.found = true;
        }
        break;
    }
    if (!screen.found) return screen;
    screen.blank = true;
    for (const std::string& row : dots) screen.blank = screen.blank && row.find('#') == std::string::npos;
    for (int l = 0; l < screenLines; ++l) {
        for (int c = 0; c < lineChars; ++c) {
            CellPicture cell;
            for (int r = 0; r < cellHeight; ++r) cell += dots[l * cellHeight + r].substr(c * cellWidth, cellWidth);
            auto it = font.characters.find(cell);
            const std::string underline(cellWidth, '#');
            if (it == font.characters.end() && cell.substr(cell.size() - cellWidth) == underline) {
                it = font.characters.find(cell.substr(0, cell.size() - cellWidth) + std::string(cellWidth, '.'));
                if (it != font.characters.end()) {
                    screen.cursorLine = l;
                    screen.cursorColumn = c;
                }
            }
            if (it == font.characters.end()) {
                screen.lines[l] += '\x7F';
                screen.unknownCells.push_back("line " + std::to_string(l + 1) + " cell " + std::to_string(c));
            } else {
                screen.lines[l] += it->second;
            }
        }
    }
    return screen;
}

// text padded with blanks to a whole screen line.
inline std::string screenLine(const std::string& text) {
    std::string line = text.substr(0, lineChars);
    line.resize(lineChars, ' ');
    return line;
}

}  // namespace vorna::test
