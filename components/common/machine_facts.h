// Facts that identify this Windows installation, for the identifiers our components derive.
#pragma once

#include <string>

namespace components {

// "MachineGuid" of HKLM\SOFTWARE\Microsoft\Cryptography (64-bit view first); empty when absent.
std::string MachineGuid();
// Serial number of the volume that holds the Windows folder, as 8 hexadecimal digits; empty when
// it cannot be read.
std::string SystemVolumeSerial();
// The NetBIOS computer name; empty when it cannot be read.
std::string ComputerName();
// The folder (with a trailing backslash) of the module that contains `address`.
std::wstring ModuleFolderOf(const void* address);

}  // namespace components
