#pragma once

// Whether the programs that the kernel loads to run a command can be trusted: the shell, which it
// opens by its path at every command, and the interpreter that a program names (the one of a "#!"
// line, itself perhaps a script, or an ELF program's loader), which it opens by its path too.
// Each passes the trust rule, on every folder of its way without the sticky bit's leave (trust.h).
// The libraries that a loader then finds, by its own configuration, are the system's.

#include <optional>
#include <string>

#include "checked_path.h"
#include "problem.h"
#include "trust.h"

// Why the program at `path`, an absolute path, or an interpreter it names, cannot be trusted with
// `trusted`; nothing where every one of them can.
std::optional<Problem> program_untrusted(const std::string& path, const Trusted& trusted);

// Why an interpreter that the program held by `program` names (as read from the program itself),
// or one that that names in turn, cannot be trusted; nothing where none is named or each can be.
std::optional<Problem> interpreter_untrusted(const CheckedOpen& program, const Trusted& trusted);
