// The size texts of the custom install page ("所需空间", "可用空间"). Platform-free.
#pragma once

#include <string>

namespace tavrin {

// A byte count with one decimal in the largest unit it exceeds: up to 1024 bytes "B", then
// "KB", "MB", "GB" and beyond 1024^4 "TB" ("%.1f <unit>", at most 31 characters). So 1024 gives
// "1024.0 B", 1536 "1.5 KB" and 1048576 "1024.0 KB". Negative counts (never produced by the
// size sources) print as bytes.
std::string SizeText(double bytes);

}  // namespace tavrin
