/*
 * Starts, stops and steers a machine that runs on its own thread, and keeps its program folder to
 * one session. start locks the folder, loads the machine and creates the thread stopped at a gate;
 * run opens the gate, pause closes it, and stop joins the thread and saves before it gives the
 * folder up. The gate is a suspend count under gateLock, with one condition variable for both
 * sides. A command that needs the machine still takes commandGuard first and then an
 * EmulationPause; atomic settings are stored without either.
 */
#include "session/session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "firmware/demo_firmware.h"
#include "host/clock.h"

namespace vorna {

namespace {

// What /proc/PID/status says of a process: its effective user and groups.
bool processCredentials(long pid, uid_t& uid, std::vector<gid_t>& groups) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool haveUid = false;
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        unsigned long real = 0, effective = 0;
        if (key == "Uid:" && fields >> real >> effective) {
            uid = static_cast<uid_t>(effective);
            haveUid = true;
        } else if (key == "Gid:" && fields >> real >> effective) {
            groups.push_back(static_cast<gid_t>(effective));
        } else if (key == "Groups:") {
            for (unsigned long g; fields >> g;) groups.push_back(static_cast<gid_t>(g));
        }
    }
    // A process that has ended, or whose status cannot be read, gives no Uid line and so false,
    // which the caller counts as a writer.
    return haveUid;
}

// Whether a process of uid and groups may write the folder described by info
// (its mode bits; ACLs aside).
bool mayWrite(uid_t uid, const std::vector<gid_t>& groups, const struct stat& info) {
    if (uid == 0) return true;
    // The first class that matches decides, as in the kernel: with mode 0557 the owner may not
    // write, though a user outside the group may.
    if (uid == info.st_uid) return (info.st_mode & S_IWUSR) != 0;
    for (const gid_t g : groups)
        if (g == info.st_gid) return (info.st_mode & S_IWGRP) != 0;
    return (info.st_mode & S_IWOTH) != 0;
}

// Whether every process that holds a lock on the folder (as /proc/locks
// lists them) is one that cannot write it. Unknown holders count as writers.
bool heldOnlyByNonWriters(const struct stat& folder) {
    std::ifstream locks("/proc/locks");
    bool anyHolder = false;
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos) continue;  // a waiter
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, where;
        long pid = 0;
        if (!(fields >> number >> kind >> advisory >> mode >> pid >> where)) continue;
        unsigned int major = 0, minor = 0;
        unsigned long long inode = 0;
        // The place reads as device major and minor in hex and inode in decimal: "08:11:255" is
        // major 8, minor 17, inode 255.
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        if (major != ::major(folder.st_dev) || minor != ::minor(folder.st_dev) || inode != folder.st_ino) continue;
        anyHolder = true;
        uid_t uid = 0;
        std::vector<gid_t> groups;
        if (pid <= 0 || !processCredentials(pid, uid, groups) || mayWrite(uid, groups, folder)) return false;
    }
    // With no holder found, say because /proc/locks could not be read, the answer is false and
    // acquire reports the folder as in use.
    return anyHolder;
}

}  // namespace

bool FolderLock::acquire(const std::string& folder, std::string& error) {
    // flock works per open file, so a lock this object still held from before would refuse the new
    // one, even within the same process.
    release();
    FileHandle directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info;
    if (!directory.isOpen() || ::fstat(directory.fd(), &info) != 0) {
        error = "cannot open the program folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    const std::string inUse = "the program folder " + folder + " is in use by another VORNA";
    // This user's own lock on the folder, kept where no other user can reach it.
    std::string why;
    const std::string runtime = privateRuntimeFolder(why);
    if (runtime.empty()) {
        error = "cannot lock the program folder " + folder + ": " + why;
        return false;
    }
    char name[96];
    // Device and inode name the folder, so two paths to it, such as one through a symbolic link,
    // meet in the same lock file. Device 0x801 and inode 255 give /folder-801-ff.lock.
    std::snprintf(name, sizeof name, "/folder-%llx-%llx.lock", static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    LockFile own;
    switch (own.take(runtime + name, why)) {
        case LockFile::Result::Taken: break;
        case LockFile::Result::Busy: error = inUse; return false;
        case LockFile::Result::Failed: error = "cannot lock the program folder " + folder + ": " + why; return false;
    }
    // The folder itself, against another user's VORNA on a folder both may
    // write. The lock is on the folder, so that nothing is left in it. A lock
    // there of a user who cannot write the folder guards nothing and is
    // passed over: reading a folder must not be enough to stop its owner.
    if (::flock(directory.fd(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            error = "cannot lock the program folder " + folder + ": " + std::strerror(errno);
            return false;
        }
        if (!heldOnlyByNonWriters(info)) {
            error = inUse;
            return false;
        }
    }
    // The members are set only once nothing can fail any more; a return before this leaves them as
    // release() left them.
    file = std::move(directory);
    userLock = std::move(own);
    return true;
}

void FolderLock::release() {
    file.close();
    userLock.release();
}

// The parts take a reference to the machine, and members are built in the order of their
// declaration, so machinePtr must stay declared before them.
Session::Session(Host& host)
    : host(host),
      machinePtr(std::make_unique<Machine>(host)),
      displayPart(*machinePtr),
      plinkServer(*machinePtr),
      typingPart(*machinePtr) {
    machinePtr->statusFileEnabled = true;
    machinePtr->builtInRom = demoFirmwareImage();
}

Session::~Session() {
    // Destroying a std::thread that is still joinable ends the program, so the thread is joined
    // here if the front end did not stop it.
    if (started()) stop();
}

std::string Session::executableFolder() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return "./";
    path.resize(static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    // The slash stays, so that a file name can be appended directly: /opt/x/vorna becomes /opt/x/.
    if (slash != std::string::npos) path.resize(slash + 1);
    return path;
}

std::string Session::defaultProgramFolder(std::string& error) {
    const std::string own = executableFolder();
    struct stat info {};
    if (::stat((own + "s3.rom").c_str(), &info) == 0 && S_ISREG(info.st_mode)) return own;
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::string(home) + "/.local/share";
    } else {
        error = "neither XDG_DATA_HOME nor HOME is set; give the program folder with --folder";
        return {};
    }
    std::string folder = base + "/vorna";
    // Create each missing level, as mkdir -p does.
    for (size_t slash = 1; slash != std::string::npos;) {
        slash = folder.find('/', slash + 1);
        // For /home/u/.local/share/vorna the parts are /home, /home/u and so on; at the last, find
        // gives npos, substr returns the whole path, and the loop ends after that mkdir.
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "cannot create the program folder " + folder + ": " + std::strerror(errno);
            return {};
        }
    }
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "the program folder " + folder + " is not a folder";
        return {};
    }
    return folder + "/";
}

bool Session::checkProgramFolder(const std::string& folder, std::string& error) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        error = "the program folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = "the program folder " + folder + " is not a folder";
        return false;
    }
    return true;
}

// ---- The run gate ----

void Session::parkLocked(std::unique_lock<std::mutex>& lock) {
    // The caller holds gateLock; the wait gives it up while the thread is parked, so that others
    // can count suspends and resumes. Suspends made meanwhile keep the thread here until the count
    // is 0.
    if (suspendCount == 0) return;
    parked = true;
    gateChanged.notify_all();
    gateChanged.wait(lock, [this] { return suspendCount == 0; });
    parked = false;
}

void Session::suspendLocked(std::unique_lock<std::mutex>& lock) {
    // Without a thread there is nothing to stop, and the emulation thread waiting here for itself
    // to park would wait forever.
    if (!threadActive || onEmulationThread()) return;
    ++suspendCount;
    // Mirrors suspendCount > 0 for suspendRequested, which reads it without gateLock.
    suspendPending.store(true, std::memory_order_relaxed);
    // A thread waiting out its slice parks at once.
    gateChanged.notify_all();
    gateChanged.wait(lock, [this] { return parked || !threadActive; });
}

void Session::resumeLocked() {
    if (!threadActive || onEmulationThread()) return;
    // Suspends nest: pause leaves the count at 1, a command's EmulationPause takes it to 2 and
    // back to 1, and the thread stays parked until run brings it to 0.
    if (suspendCount > 0 && --suspendCount == 0) {
        suspendPending.store(false, std::memory_order_relaxed);
        gateChanged.notify_all();
    }
}

void Session::suspendEmulation() {
    std::unique_lock<std::mutex> lock(gateLock);
    suspendLocked(lock);
}

void Session::resumeEmulation() {
    std::lock_guard<std::mutex> guard(gateLock);
    resumeLocked();
}

void Session::parkAtGate() {
    std::unique_lock<std::mutex> lock(gateLock);
    parkLocked(lock);
}

void Session::waitForTick(uint32_t tick) {
    std::unique_lock<std::mutex> lock(gateLock);
    for (;;) {
        parkLocked(lock);
        // The signed difference holds across a wrap of the tick counter: tick 5 at count
        // 0xFFFFFFFE gives 7, still to come. tick must lie less than 2^31 ticks away.
        if (static_cast<int32_t>(tick - tickCount()) <= 0) return;
        // A suspend ends the wait early; the loop then parks and, once resumed, tests the tick
        // again, so a deadline passed meanwhile returns at once.
        gateChanged.wait_until(lock, tickTime(tick), [this] { return suspendCount > 0; });
    }
}

void Session::noteEmulationEnd(EmulationEnd why) {
    {
        std::lock_guard<std::mutex> guard(gateLock);
        // The reason is stored before threadActive is cleared, so whoever returns from
        // waitForEmulationEnd finds it in emulationEnd().
        end.store(why, std::memory_order_release);
        threadActive = false;
        parked = false;
        gateChanged.notify_all();
    }
    // Called without gateLock, so that the host may call back into methods that take it.
    host.emulationEnded();
}

// Returns at once when no thread was started. The thread may still be in host.emulationEnded() on
// return; stop is what joins it.
void Session::waitForEmulationEnd() {
    std::unique_lock<std::mutex> lock(gateLock);
    gateChanged.wait(lock, [this] { return !threadActive; });
}

bool Session::waitForEmulationEnd(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(gateLock);
    return gateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !threadActive; });
}

// ---- Start and stop ----

std::vector<std::string> programFolderFiles(const Machine& machine) {
    std::vector<std::string> files;
    // The built-in firmware's images and status file too, in builtin/, whichever firmware runs now.
    for (const std::string& folder : {std::string(), std::string(Machine::builtInImageFolder)}) {
        for (const std::string& name : machine.imageFileNames) files.push_back(machine.moduleFilePath(folder + name));
        files.push_back(machine.moduleFilePath(folder + machine.statusFileName));
    }
    for (const char* skin : {"e500_P.bmp", "e500_l.bmp"}) files.push_back(machine.moduleFilePath(skin));
    for (int slot = 1; slot <= 9; ++slot)
        files.push_back(machine.moduleFilePath("state-" + std::to_string(slot) + ".vst"));
    return files;
}

bool Session::start() {
    std::string error;
    return start(error);
}

bool Session::start(std::string& error) {
    // The handle stays joinable after the thread has ended by itself, at a slice limit for
    // example, so stop must come before another start.
    if (emulationThreadHandle.joinable()) {
        error = "the machine is already running";
        return false;
    }
    Machine& m = *machinePtr;
    if (m.programFolder().empty()) m.setProgramFolder(executableFolder());
    if (!folderLock.acquire(m.programFolder(), error)) return false;
    removeStaleSaves();
    m.initMachine();
    machineLoaded = true;
    if (!displayPart.createDisplay()) {
        error = "the display could not be created";
        return false;
    }
    m.serial.initSerial();
    m.rtc.openClock();
    displayPart.statusUpdatesEnabled.store(true, std::memory_order_relaxed);

    quitRequested.store(false, std::memory_order_relaxed);
    slices.store(0, std::memory_order_relaxed);
    end.store(EmulationEnd::NotEnded, std::memory_order_relaxed);
    runningFlag = false;
    {
        // Created stopped: the thread parks at the gate until run().
        std::lock_guard<std::mutex> guard(gateLock);
        // This one suspend belongs to runningFlag being false: run takes it back and pause adds it
        // again.
        suspendCount = 1;
        suspendPending.store(true, std::memory_order_relaxed);
        parked = false;
        threadActive = true;
        // gateLock is held until emulationThreadId is set, so that the new thread cannot pass the
        // gate before onEmulationThread() knows it.
        emulationThreadHandle = std::thread([this] { emulationThread(); });
        emulationThreadId = emulationThreadHandle.get_id();
    }
    return true;
}

// The temporary files of saves into the program folder that a killed run
// left behind. The folder is locked now, so no other run on it is saving.
void Session::removeStaleSaves() {
    Machine& m = *machinePtr;
    std::vector<std::string> bases = {m.imageFileNames[Slot1Image], m.imageFileNames[Slot2Image],
                                      m.imageFileNames[EmsImage], m.statusFileName};
    for (int slot = 1; slot <= 9; ++slot) bases.push_back("state-" + std::to_string(slot) + ".vst");
    for (const std::string& name : removeStaleTemporaries(m.programFolder(), bases))
        m.logPrintf("removed %s, left by a run that ended while saving\n", name.c_str());
}

SaveResult Session::stop() {
    SaveResult result;
    if (emulationThreadHandle.joinable() && onEmulationThread()) {
        // Only another thread can wait for this one; ask it to end.
        quitRequested.store(true, std::memory_order_relaxed);
        // The result is empty and nothing is saved or released yet; another thread must still call
        // stop.
        return result;
    }
    // The request stands before the gate opens, so that a stopped thread
    // ends with the slice it was stopped in. The gate opens whatever the count.
    quitRequested.store(true, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> guard(gateLock);
        suspendCount = 0;
        suspendPending.store(false, std::memory_order_relaxed);
        gateChanged.notify_all();
    }
    // The thread ends at the end of the slice in progress; it is never killed.
    if (emulationThreadHandle.joinable()) emulationThreadHandle.join();
    {
        std::lock_guard<std::mutex> guard(gateLock);
        // The system may give a joined thread's id to a new one, which onEmulationThread() would
        // then take for the emulation thread.
        emulationThreadId = std::thread::id();
    }
    runningFlag = false;
    Machine& m = *machinePtr;
    // Comes before the save, so that the machine is not written with a key held down by typing.
    typingPart.cancel(true);
    keyPresses.clear();
    displayPart.releaseDisplay();
    m.serial.shutdownSerial();
    // Saved with the thread joined and the folder still locked. Clearing machineLoaded below keeps
    // a second stop from saving again.
    if (saveStatusOnExit && machineLoaded) result = m.saveMachine();
    machineLoaded = false;
    folderLock.release();
    return result;
}

// ---- What the front ends ask ----

void Session::run() {
    if (!started()) return;
    std::lock_guard<std::mutex> guard(gateLock);
    // A second run must not resume again: it would use up the suspend of a command still at work.
    if (runningFlag) return;
    runningFlag = true;
    resumeLocked();
}

void Session::pause() {
    // Comes before gateLock is taken, since stopTyping suspends through that same lock, which is
    // not recursive.
    stopTyping();
    std::unique_lock<std::mutex> lock(gateLock);
    if (!runningFlag) return;
    runningFlag = false;
    suspendLocked(lock);
}

void Session::whileParked(const std::function<void()>& work) {
    // The objects go in reverse order: the thread resumes first, then commandLock is freed. On a
    // front-end thread, work must not call a method that takes commandGuard, as that lock is not
    // recursive.
    const auto guard = commandGuard();
    const EmulationPause pause(*this);
    work();
}

std::unique_lock<std::mutex> Session::commandGuard() {
    // If the emulation thread waited for commandLock while its owner waited for it to park,
    // neither would go on. The empty lock returned owns nothing.
    if (onEmulationThread()) return {};
    return std::unique_lock<std::mutex>(commandLock);
}

void Session::reset() {
    stopTyping();
    pocketKey(keyReset, true);
}

void Session::stopTyping() {
    if (!typingPart.progress().active()) return;
    const auto guard = commandGuard();
    const EmulationPause pause(*this);
    typingPart.cancel(true);
}

bool Session::saveState(const std::string& path, std::string& error) {
    const auto guard = commandGuard();
    if (!machineLoaded) {
        error = "the machine is not started";
        return false;
    }
    const EmulationPause pause(*this);
    if (!writeStateFile(*machinePtr, path, error)) {
        machinePtr->logPrintf("state not saved to %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    machinePtr->logPrintf("state saved to %s\n", path.c_str());
    return true;
}

StateResult Session::loadState(const std::string& path, bool allowOtherRom) {
    const auto guard = commandGuard();
    if (!machineLoaded) return {StateError::Unreadable, "the machine is not started"};
    const EmulationPause pause(*this);
    Machine& m = *machinePtr;
    StateResult result = readStateFile(m, path, allowOtherRom);
    if (!result.ok()) {
        m.logPrintf("state not loaded from %s: %s\n", path.c_str(), result.message.c_str());
        return result;
    }
    // The key matrix is the state's now: typing ends without a release.
    typingPart.cancel(false);
    // Queued events and held flags describe the old key matrix; a queued release would otherwise
    // reach the loaded one.
    keyPresses.clear();
    m.serial.closeSerialFile(SerialFile::Both);
    deadlinesMoved.store(true, std::memory_order_relaxed);
    m.logPrintf("state loaded from %s (SI and SO closed)\n", path.c_str());
    return result;
}

void Session::pocketKey(uint32_t code, bool down) {
    const auto guard = commandGuard();
    // Without the thread there is no scan to wait for.
    if (started()) {
        // The cast alone would turn code 0x100 into key 0; noKey instead has no times kept, and
        // due lets it through.
        const uint8_t key = code < noKey ? static_cast<uint8_t>(code) : noKey;
        if (!keyPresses.offer(key, down, slices.load(std::memory_order_relaxed))) {
            // Queued for a later slice: a waiting machine counts its slices again.
            wakeIdle();
            return;
        }
    }
    const EmulationPause pause(*this);
    machinePtr->keyboard.pocketKey(code, down);
}

void Session::setSpeed(uint32_t percent) {
    if (percent < 1 || percent > 999) return;
    // Multiplied before dividing: 50 percent gives half the budget, where 50 / 100 would give 0.
    machinePtr->timers.cycleBudget.store(percent * fullSpeedBudget / 100, std::memory_order_relaxed);
}

uint32_t Session::speed() const {
    return machinePtr->timers.cycleBudget.load(std::memory_order_relaxed) * 100 / fullSpeedBudget;
}

void Session::setFrameskip(uint32_t skipped) {
    if (skipped > 4) return;
    // 0 skipped is stored as an interval of 1 and 4 as 5; frameskip takes the 1 off again.
    displayPart.frameInterval.store(static_cast<uint8_t>(skipped + 1), std::memory_order_relaxed);
}

uint32_t Session::frameskip() const { return displayPart.frameInterval.load(std::memory_order_relaxed) - 1u; }

void Session::setBatteryState(uint8_t state) {
    machinePtr->timers.batteryState.store(state, std::memory_order_relaxed);
}

// The serial sources change between two instructions: the services after
// the first instruction that follows see the new source, also where the run
// loop skipped them while no source could deliver a byte.
bool Session::openSerialFile(SerialFile which, const std::string& path) {
    const auto guard = commandGuard();
    const EmulationPause pause(*this);
    // The result is computed before the pause ends and the guard is freed.
    return machinePtr->serial.openSerialFile(which, path);
}

void Session::closeSerialFile(SerialFile which) {
    const auto guard = commandGuard();
    const EmulationPause pause(*this);
    machinePtr->serial.closeSerialFile(which);
}

void Session::attachSerialLink(std::shared_ptr<SerialLink> link) {
    const auto guard = commandGuard();
    const EmulationPause pause(*this);
    machinePtr->serial.attachLink(std::move(link));
}

bool Session::serialLinkAttached() const { return machinePtr->serial.linkAttached(); }

void Session::rfsInit() {
    const auto guard = commandGuard();
    const EmulationPause pause(*this);
    machinePtr->serial.rfsInit();
}

void Session::rfsExit() {
    const auto guard = commandGuard();
    const EmulationPause pause(*this);
    machinePtr->serial.rfsExit();
}

bool Session::startPlink(const std::vector<std::string>& paths) {
    const auto guard = commandGuard();
    const EmulationPause pause(*this);
    return plinkServer.plinkStart(paths);
}

bool Session::stopPlink() {
    const auto guard = commandGuard();
    const EmulationPause pause(*this);
    return plinkServer.plinkStop();
}

bool Session::currentFrame(LcdFrame& frame) {
    const auto guard = commandGuard();
    const EmulationPause pause(*this);
    // Composing and copying happen under one pause, so the thread cannot compose another frame in
    // between and the copy shows the machine as it stands here.
    displayPart.composeScreen();
    return displayPart.copyFrame(frame);
}

}  // namespace vorna
