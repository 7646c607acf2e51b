// A host for tests: records log lines and status texts. Hand it to the
// Machine or Session under test.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "host/host.h"

namespace vorna::test {

class CaptureHost : public Host {
public:

    void logLine(const std::string& line) override {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
    }
    void statusText(int part, const std::string& text) override {
        std::lock_guard<std::mutex> guard(lock);
        status.emplace_back(part, text);
    }

    std::vector<std::string> logLines() {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }
    std::vector<std::pair<int, std::string>> statusTexts() {
        std::lock_guard<std::mutex> guard(lock);
        return status;
    }

private:
    std::mutex lock;
    std::vector<std::string> lines;
    std::vector<std::pair<int, std::string>> status;
};

}  // namespace vorna::test
