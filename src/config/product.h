// SPDX-License-Identifier: GPL-3.0-or-later
// product.h -- the product's name, version, years and addresses, shown by the About and
// first-use dialogs and in the configuration dialog's caption
#pragma once

constexpr const char* kProductName = "Kyvel";
constexpr const char* kProductVersionText =
    KYVEL_VERSION;  // the caption's version: CMakeLists.txt's project()
constexpr const char* kProductYears = "2025-2027";
constexpr const char* kProductMaker = "the Kyvel developers";
constexpr const char* kProductWebAddress = "https://kyvel.org/";
constexpr const char* kProductContactAddress = "https://kyvel.org/bugs";
constexpr const char* kProductLicence = "GNU GPL version 3 or later";  // SPDX: GPL-3.0-or-later
