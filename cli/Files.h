#pragma once

#include "cli/Command.h"

#include "setup/SetupCompare.h"
#include "setup/SetupImage.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace cli {

// Setup files as the commands read and write them, and what they say when they cannot.

// The file error of path in the program's words: "dinsetup: PATH: File not found." with a hint
// when the path names a folder, a FIFO, a device or a name Windows keeps for a device.
QByteArray FileErrorText(const QString& path, const QString& message);
// A path that names something other than a regular file, in a few words; empty for a regular
// file and for a path that names nothing.
QString NotAFile(const QString& path);

// Reads a setup file; false after saying why on standard error.
bool Load(const QString& path, setup::SetupImageBytes& image, const Streams& streams);
// Whether a setup file can be written at path; false after saying why on standard error.
bool CanWrite(const QString& path, const Streams& streams);
// Writes a setup file; false after saying why on standard error.
bool Save(const QString& path, const setup::SetupImageBytes& image, const Streams& streams);

// The setup a master file shows in a fresh window, or nothing after saying why it is none.
std::optional<setup::Setup> MasterOf(const QString& path, const setup::SetupImageBytes& file,
                                     const Streams& streams);

// Prints the comparison of a and b within range, naming them nameA and nameB; kDone when they
// are equal, kDifferent when not.
int Compared(const setup::SetupImageBytes& a, const setup::SetupImageBytes& b, const QString& nameA,
             const QString& nameB, setup::ByteRange range, const Streams& streams);

// What a file's setup sends, as the command line was told: the file's own bytes 0..117, or with
// --as-window what the window would send after loading it.
struct ToSend {
    setup::SetupImageBytes image{};
    bool windowsVersion = false; // differs from the file: the window's version is sent
};
// --as-window, as program and commission take it.
Option AsWindowOption();
// What to send of file; nothing, after listing what the window would change, for a file the
// window would change unless asWindow.
std::optional<ToSend> WhatToSend(const QString& path, const setup::SetupImageBytes& file,
                                 bool asWindow, const Streams& streams);

} // namespace cli
