#pragma once
#include <QByteArray>
#include <QImage>

#include <vector>

// A Windows icon file (.ico) holding each of the square images three times:
// in the 16 colours of the standard palette, in 256 colours and in full colour
// with alpha. In the first two, pixels less than half opaque are transparent.
QByteArray IconFileOf(const std::vector<QImage>& images);
