// A host for tests: records log lines and the status bar's reports. Hand it to the
// Machine or Session under test.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "host/host.h"

namespace vorna::test {

// Keeps what the code under test reports to its host, so that a test can check it afterwards. Each
// override appends to a list of its own, and the getters hand out copies of these lists. All of
// them take the same mutex, so reports may arrive on another thread while a test reads.
class CaptureHost : public Host {
public:
    void logLine(const std::string& line) override {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
    }
    void speedText(const std::string& text) override {
        std::lock_guard<std::mutex> guard(lock);
        speed.push_back(text);
    }
    void frameRateText(const std::string& text) override {
        std::lock_guard<std::mutex> guard(lock);
        frameRate.push_back(text);
    }
    void plinkActivity(PlinkActivity activity) override {
        std::lock_guard<std::mutex> guard(lock);
        plink.push_back(activity);
    }

    // The copy is made under the lock, so the caller can walk through it while new lines come in.
    std::vector<std::string> logLines() {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }
    std::vector<std::string> speedTexts() {
        std::lock_guard<std::mutex> guard(lock);
        return speed;
    }
    std::vector<std::string> frameRateTexts() {
        std::lock_guard<std::mutex> guard(lock);
        return frameRate;
    }
    std::vector<PlinkActivity> plinkActivities() {
        std::lock_guard<std::mutex> guard(lock);
        return plink;
    }

private:
    // Guards all four lists. It is not recursive, so no method here may call another one while
    // holding it.
    std::mutex lock;
    std::vector<std::string> lines;
    std::vector<std::string> speed, frameRate;
    std::vector<PlinkActivity> plink;
};

}  // namespace vorna::test
