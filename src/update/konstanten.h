// Build settings of the self-update: where the update information lives,
// which hosts may deliver a download, and the limits of every transfer.
#pragma once
#include <array>
#include <chrono>
#include <cstddef>

namespace taverdo {

// UPDATE_URL: the maker's update-information address, the default of
// [update] url.
inline constexpr const char* UPDATE_URL = "https://www.taverdo.at/update/";

// UPDATE_HOSTS: the maker's web host under its two names; a download may
// come from these and from the host of the update-information address.
inline constexpr std::array<const char*, 2> UPDATE_HOSTS = {"taverdo.at", "www.taverdo.at"};

// UPDATE_MAX_GROESSE: largest download, and largest program file in a ZIP.
inline constexpr std::size_t UPDATE_MAX_GROESSE = 314572800;

// The update-information document is small; anything larger is not one.
inline constexpr std::size_t UPDATE_INFO_MAX_GROESSE = 2097152;

// Time-out of each HTTP request of the update.
inline constexpr std::chrono::milliseconds NETZ_ZEITLIMIT{20000};

// Time limit of one signature query.
inline constexpr std::chrono::milliseconds SIGNATUR_ZEITLIMIT{60000};

}  // namespace taverdo
