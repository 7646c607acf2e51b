// Shared set-up of the PLINK tests: a stopped server, a capturing host, a
// folder of host files and a program folder of its own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "machine/machine.h"
#include "machine/serial.h"
#include "plink/plink_server.h"
#include "support/capture_host.h"
#include "support/temp_folder.h"

namespace vorna::test {

// Records, besides the log and the status texts, each start and stop the
// server reports.
class PlinkHost : public CaptureHost {
public:
    void plinkStateChanged(bool running) override {
        std::lock_guard<std::mutex> guard(stateLock);
        states.push_back(running);
    }
    std::vector<bool> plinkStates() {
        std::lock_guard<std::mutex> guard(stateLock);
        return states;
    }

private:
    std::mutex stateLock;
    std::vector<bool> states;
};

class PlinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.processor.powerOn();
        machine.processor.resetTimers();
        machine.setProgramFolder(programDir.folder());
    }
    void TearDown() override {
        plink.blockLimit = -1;
        plink.plinkStop();
    }

    // The full paths of names in the folder of host files.
    std::vector<std::string> inFiles(std::initializer_list<const char*> names) const {
        std::vector<std::string> paths;
        for (const char* name : names) paths.push_back(files.file(name));
        return paths;
    }

    void send(std::initializer_list<int> bytes) {
        for (const int b : bytes) plink.plinkReceiveByte(static_cast<uint8_t>(b));
    }

    // The 129-byte answer to a read request. The first byte may already have
    // been placed in RXD by the port when the request completed.
    std::vector<int> readSector(int s) {
        send({'R', s & 0xFF, (s >> 8) & 0xFF});
        std::vector<int> answer;
        if (plink.position == 1) answer.push_back(cpu.imem.bytes[InternalRam::RXD]);
        while (answer.size() < 129) {
            const std::optional<uint8_t> b = plink.plinkNextByte();
            if (!b) break;
            answer.push_back(*b);
        }
        return answer;
    }

    // A write request: 128 data bytes and two trailer bytes.
    void writeSector(int s, const std::vector<uint8_t>& data, uint8_t trailer0 = 0xEE, uint8_t trailer1 = 0xDD) {
        send({'W', s & 0xFF, (s >> 8) & 0xFF});
        for (size_t k = 0; k < 128; ++k) plink.plinkReceiveByte(k < data.size() ? data[k] : 0);
        plink.plinkReceiveByte(trailer0);
        plink.plinkReceiveByte(trailer1);
    }

    const uint8_t* entry(int k) const { return plink.image + 0x600 + 32 * k; }
    std::string entryName(int k) const { return std::string(reinterpret_cast<const char*>(entry(k)), 11); }
    int entryCluster(int k) const { return entry(k)[26] | (entry(k)[27] << 8); }
    int entrySize(int k) const { return entry(k)[28] | (entry(k)[29] << 8) | (entry(k)[30] << 16); }

    static std::vector<uint8_t> pattern(size_t n, unsigned seed = 1) {
        std::vector<uint8_t> bytes(n);
        for (size_t k = 0; k < n; ++k) bytes[k] = static_cast<uint8_t>((k * 7 + seed * 13 + (k >> 7)) & 0xFF);
        return bytes;
    }

    // Sets a file's last-write time from a local date and time.
    static void setLocalTime(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
        std::tm t{};
        t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
        t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second, t.tm_isdst = -1;
        const time_t when = mktime(&t);
        timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // A directory entry written as the pocket computer would.
    void putEntry(int k, const std::string& name11, uint8_t attribute, int cluster, int size) {
        uint8_t* e = plink.image + 0x600 + 32 * k;
        std::fill(e, e + 32, 0);
        std::copy(name11.begin(), name11.end(), e);
        e[11] = attribute;
        e[26] = static_cast<uint8_t>(cluster), e[27] = static_cast<uint8_t>(cluster >> 8);
        e[28] = static_cast<uint8_t>(size), e[29] = static_cast<uint8_t>(size >> 8);
        e[30] = static_cast<uint8_t>(size >> 16);
    }

    bool logHas(const std::string& line) {
        const auto lines = capture.logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    PlinkHost capture;
    TempFolder files;
    TempFolder programDir;
    std::unique_ptr<Machine> ownedMachine = std::make_unique<Machine>(capture);
    Machine& machine = *ownedMachine;
    Cpu& cpu = machine.cpu;
    SerialPort& serial = machine.serial;
    std::unique_ptr<PlinkServer> ownedServer = std::make_unique<PlinkServer>(machine);
    PlinkServer& plink = *ownedServer;
};

}  // namespace vorna::test
