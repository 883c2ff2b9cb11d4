// The rules of the progress page that need no platform: the percentage shown while the package
// downloads and while its installer runs, the status line, and which addresses the final
// download reminder may hand to the browser. Platform-free.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

// The download fills 0..80 %: (4 x d) / 5 in integer arithmetic for a downloader percentage d
// (clamped to 0..100).
uint32_t DownloadPhasePercent(int32_t download_percent);

// The package installer reports no progress: 80 plus the whole seconds since it started while
// that is below 20 seconds, else 99. `elapsed_ms` is (now - start) of the 32-bit millisecond
// system timer, taken modulo 2^32 so that a wrap of the timer does not matter.
uint32_t InstallPhasePercent(uint32_t elapsed_ms);

// The seconds after which the install phase shows its ceiling of 99 %.
constexpr uint32_t kInstallPhaseCeilingSeconds = 20;

// "正在安装，请不要关闭：" followed by the percentage in decimal and "%".
std::wstring ProgressStatusText(uint32_t percent);

// Whether a download address may be handed to the browser through the analytics library's URL
// opener, which refuses everything else: at most 2048 bytes; no control character, blank, DEL or
// double quote; "http://" or "https://" (scheme in any letter case) followed by a host (not "/").
// An empty text, a file path or another scheme is refused.
bool IsWebAddress(const std::string& address);

// The user agreement on the product's web host, with the machine identifier:
// "https://" + host + "/soft-b30-user-agreement?_mid=" + mid.
std::string AgreementAddress(const std::string& web_host, const std::string& mid);

}  // namespace tavrin
