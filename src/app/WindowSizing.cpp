/*
 * Computes window sizes from a screen's free area; fittedSize builds on minimumSize, so both share
 * one lower bound.
 */
#include "WindowSizing.h"

#include <algorithm>
#include <cmath>

QSize WindowSizing::minimumSize(QSize available) {
    if (available.width() <= 0 || available.height() <= 0)
        return layoutMinimum();
    return layoutMinimum().boundedTo(available);
}

QSize WindowSizing::fittedSize(QSize available) {
    const QSize minimum = minimumSize(available);
    const int height =
        std::min(phone.height(), std::max(minimum.height(), available.height() - frameAllowance));
    // For 1440×852 free, height is min(844, 804) = 804 and width is lround(804·390/844) = 372.
    const int width = std::max(minimum.width(), int(std::lround(double(height) * phone.width() / phone.height())));
    if (available.width() <= 0 || available.height() <= 0)
        return {width, height};
    return QSize(width, height).boundedTo(available);
}
