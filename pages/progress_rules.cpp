/*
 * Holds the progress page's arithmetic and address checks as plain functions over integers and
 * strings, usable without a window. The view feeds them downloader percentages, elapsed timer
 * milliseconds and download addresses.
 */
#include "pages/progress_rules.h"

#include <algorithm>
#include <cctype>

namespace tavrin {
namespace {

constexpr uint32_t kDownloadShareNumerator = 4;  // the download is 4/5 of the bar
constexpr uint32_t kDownloadShareDenominator = 5;
constexpr uint32_t kInstallPhaseStart = 80;    // percent when the installer starts
constexpr uint32_t kInstallPhaseCeiling = 99;  // never 100 before the installer has ended
constexpr uint32_t kMillisecondsPerSecond = 1000;
// The longest address the analytics library's URL opener accepts.
constexpr size_t kMaxWebAddressBytes = 2048;

// Only the text's bytes are lowered, so the prefix must already be lower case; a text shorter than
// the prefix fails instead of being read past its end.
bool StartsWithIgnoreCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size() ||
        std::tolower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(prefix[i]))
      return false;
  }
  return true;
}

}  // namespace

uint32_t DownloadPhasePercent(int32_t download_percent) {
  const auto d = static_cast<uint32_t>(std::clamp(download_percent, 0, 100));
  // Multiplying before dividing keeps precision: d = 99 gives 396 / 5 = 79, and d = 100 gives 80,
  // where the install phase starts.
  return (kDownloadShareNumerator * d) / kDownloadShareDenominator;
}

uint32_t InstallPhasePercent(uint32_t elapsed_ms) {
  const uint32_t seconds = elapsed_ms / kMillisecondsPerSecond;
  // At 12 500 ms, seconds = 12 and the bar shows 92; 80 + 19 already gives 99 at second 19, and
  // from second 20 the ceiling keeps it there.
  if (seconds < kInstallPhaseCeilingSeconds)
    return kInstallPhaseStart + seconds;
  return kInstallPhaseCeiling;
}

std::wstring ProgressStatusText(uint32_t percent) {
  std::wstring text = L"正在安装，请不要关闭：";
  // std::to_string yields ASCII digits only, so widening each char is exact.
  for (char c : std::to_string(percent))
    text.push_back(static_cast<wchar_t>(c));
  text.push_back(L'%');
  return text;
}

bool IsWebAddress(const std::string& address) {
  if (address.empty() || address.size() > kMaxWebAddressBytes)
    return false;
  for (char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || byte == '"')
      return false;
  }
  for (const char* scheme : {"http://", "https://"}) {
    const size_t host = std::string(scheme).size();
    if (StartsWithIgnoreCase(address, scheme))
      return address.size() > host && address[host] != '/';
  }
  return false;
}

std::string AgreementAddress(const std::string& web_host, const std::string& mid) {
  return "https://" + web_host + "/soft-b30-user-agreement?_mid=" + mid;
}

}  // namespace tavrin
