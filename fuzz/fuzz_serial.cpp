// The serial port with a serial input file of any bytes and an output file.
//
// The input gives the SI file (or makes it a folder or leaves it missing),
// bytes already in the SO file, and then steps: receive steps with
// rxdAccessed and KOH bit 5 as the input says, direct receives, transmit
// steps, the CPU writing USR and RXD, reopening and closing either file, and
// timer steps. A model of the port follows along: RXD, USR bit 5,
// rxdAccessed and inputEnded must match it after every step (the file's
// bytes, then 0x1A, then bit 5 cleared), and at the end the SO file holds
// exactly its old bytes and every byte sent while it was open.
#include <cstring>

#include <memory>

#include "cpu/cpu.h"
#include "fuzz_support.h"
#include "machine/machine.h"
#include "machine/serial.h"

using namespace vorna;
using namespace vorna::fuzz;
namespace fs = std::filesystem;

namespace {

constexpr uint8_t receivedBit = 0x20;

struct Model {
    Bytes input;
    bool inputOpen = false;
    size_t position = 0;
    bool ended = true;
    bool outputOpen = false;
    Bytes output;
    uint8_t rxd = 0, usr = 0;
    bool rxdAccessed = false;
};

// The machine of the current input.
Machine* machine = nullptr;

uint8_t& io(uint8_t reg) { return machine->cpu.imem.bytes[reg]; }

void receive(Model& m) {
    if (!m.inputOpen) return;
    if (m.ended) {
        m.usr &= static_cast<uint8_t>(~receivedBit);
    } else if (m.position < m.input.size()) {
        m.rxd = m.input[m.position++];
        m.usr |= receivedBit;
        m.rxdAccessed = false;
    } else {
        m.rxd = 0x1A;
        m.usr |= receivedBit;
        m.ended = true;
    }
}

void compare(const Model& m, const char* step) {
    const Cpu& cpu = machine->cpu;
    check(io(InternalRam::RXD) == m.rxd, std::string("RXD differs after ") + step);
    check(io(InternalRam::USR) == m.usr, std::string("USR differs after ") + step);
    check(cpu.rxdAccessed == m.rxdAccessed, std::string("rxdAccessed differs after ") + step);
    check(machine->serial.inputEnded == m.ended, std::string("inputEnded differs after ") + step);
    check(!cpu.txdAccessed, std::string("txdAccessed left set after ") + step);
}

LogHost logHost;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path folder = scratchFolder("serial");
    const fs::path si = folder / "si.bin", so = folder / "so.bin";
    emptyFolder(folder);
    logHost.keepLines = false;
    logHost.start();
    Reader in{data, size};

    // A fresh machine: a port with both files closed, no partner, no RFS.
    const auto owned = std::make_unique<Machine>(logHost);
    machine = owned.get();
    SerialPort& serial = machine->serial;
    Cpu& cpu = machine->cpu;
    machine->processor.powerOn();
    serial.initSerial();
    check(!serial.plinkActive() && !serial.rfsActive && serial.inputEnded, "a fresh port is not idle");

    Model m;
    m.usr = io(InternalRam::USR);
    const uint8_t flags = in.byte();
    m.input = in.bytes(in.take(2) % 4096);
    if (flags & 1) fs::create_directory(si);  // opens, but every read fails
    else if (!(flags & 2)) writeFile(si, m.input);
    if (flags & 1) m.input.clear();
    m.output = in.bytes(in.byte());
    writeFile(so, m.output);

    const bool inputExists = (flags & 1) || !(flags & 2);
    const auto openInput = [&] {
        const bool opened = serial.openSerialFile(SerialFile::Input, si.string());
        check(opened == inputExists, "SI open result");
        m.inputOpen = opened;
        if (opened) m.position = 0, m.ended = false;
    };
    const auto openOutput = [&] {
        check(serial.openSerialFile(SerialFile::Output, so.string()), "SO open failed");
        m.outputOpen = true;
    };
    openInput();
    openOutput();
    compare(m, "open");

    for (int steps = 0; steps < 20000 && !in.empty(); ++steps) {
        const uint8_t op = in.byte();
        switch (op % 8) {
            case 0:  // the emulation thread's receive step
                m.rxdAccessed = cpu.rxdAccessed = op & 0x08;
                if (op & 0x10) io(InternalRam::KOH) |= 0x20;
                else io(InternalRam::KOH) &= static_cast<uint8_t>(~0x20);
                if (cpu.rxdAccessed && (io(InternalRam::KOH) & 0x20)) {
                    serial.serialReceive();
                    receive(m);
                }
                compare(m, "receive step");
                break;
            case 1:  // a receive asked for directly
                m.rxdAccessed = cpu.rxdAccessed = op & 0x08;
                serial.serialReceive();
                receive(m);
                compare(m, "receive");
                break;
            case 2:  // the CPU writes TXD and the byte goes out
                io(InternalRam::TXD) = in.byte();
                [[fallthrough]];
            case 7:  // the CPU reads TXD: the byte there goes out again
                cpu.txdAccessed = true;
                serial.serialTransmit();
                if (m.outputOpen) m.output.push_back(io(InternalRam::TXD));
                compare(m, "transmit");
                break;
            case 3:  // the CPU writes USR and RXD
                m.usr = io(InternalRam::USR) = in.byte();
                m.rxd = io(InternalRam::RXD) = in.byte();
                break;
            case 4:
                openInput();
                compare(m, "SI open");
                break;
            case 5: {
                const int which = (op >> 3) % 3;
                serial.closeSerialFile(static_cast<SerialFile>(which));
                if (which != 1) m.inputOpen = false;
                if (which != 0) m.outputOpen = false;
                compare(m, "close");
                break;
            }
            case 6:
                if (op & 0x08) {
                    openOutput();
                } else {  // a timer step raises the receive and transmit requests
                    io(InternalRam::ISR) = 0;
                    io(InternalRam::IMR) = 0;
                    cpu.txdAccessed = op & 0x10;
                    machine->processor.timerStep();
                    check(((io(InternalRam::ISR) & 0x20) != 0) == !cpu.rxdAccessed, "receive request wrong");
                    check(((io(InternalRam::ISR) & 0x10) != 0) == cpu.txdAccessed, "transmit request wrong");
                    if (cpu.txdAccessed) {
                        serial.serialTransmit();
                        if (m.outputOpen) m.output.push_back(io(InternalRam::TXD));
                    }
                    compare(m, "timer step");
                }
                break;
        }
    }
    serial.closeSerialFile(SerialFile::Both);
    check(readFile(so) == m.output, "SO file does not hold exactly the bytes sent");
    std::vector<std::string> expected{"f so.bin"};
    if (inputExists) expected.insert(expected.begin(), std::string(flags & 1 ? "d " : "f ") + "si.bin");
    check(listFolder(folder) == expected, "unexpected files next to SI and SO");
    machine = nullptr;
    return 0;
}
