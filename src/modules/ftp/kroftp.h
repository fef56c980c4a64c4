// kro.FTP commands.
#pragma once

#include "module.h"
#include "sdk.h"

struct ftpListing_s;

namespace kroFTP
{
module_t* GetModule();
// A listing's answer: one array of six texts an entry.
kroVariant ListingValue(const ftpListing_s& listing, bool folders);
}
