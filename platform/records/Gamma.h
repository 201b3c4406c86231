// The alpha-levels record: a levels curve applied to the matte after the key.
#pragma once

namespace TWS {

// Five doubles in this fixed order; black and white levels are fractions of full scale (0..1).
// A default-constructed record is the identity curve 1, 0, 1, 0, 1.
struct Gamma {
    double gamma = 1.0;
    double inputBlack = 0.0;
    double inputWhite = 1.0;
    double outputBlack = 0.0;
    double outputWhite = 1.0;

    friend bool operator==(const Gamma&, const Gamma&) = default;
};

static_assert(sizeof(Gamma) == 5 * sizeof(double));

}  // namespace TWS
