// The window's own outputs (Save Screenshot, SO Open, --grab): the rule that
// keeps them off the machine's files, and the PNG of a picture.
#pragma once

#include <QImage>
#include <string>
#include <vector>

#include "host/output_file.h"
#include "machine/machine.h"

namespace vorna::qt {

// Why an output of the window (what: its menu item or option) may not be
// written to path: it names one of the program folder's files other than
// own (the slot being saved), or one of inUse (the files the window reads or
// appends to). Empty when it may; outputs written straight into (the
// standard output, a device, a FIFO) may.
std::string windowOutputRefusal(const Machine& machine, const std::string& what, const std::string& path,
                                const std::vector<NamedFile>& inUse, const std::string& own = std::string());

// A picture as a PNG file, by the output rule; false with the reason.
bool writePng(const QImage& picture, const std::string& path, std::string& error);

}  // namespace vorna::qt
