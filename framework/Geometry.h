// Small host-neutral geometry values.
#pragma once

namespace TWS {

template <class T>
struct TWPointT {
    T x;
    T y;

    friend bool operator==(const TWPointT&, const TWPointT&) = default;
};

}  // namespace TWS
