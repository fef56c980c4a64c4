// FreeImage and FreeImagePlus are loaded, and the library set up, with the
// first picture (lazyfreeimage.cpp).
#pragma once

namespace kroImage
{
// Undoes the library's set-up if a picture made it. At shutdown, with no
// picture left.
void ShutdownFreeImage();
} // namespace kroImage
