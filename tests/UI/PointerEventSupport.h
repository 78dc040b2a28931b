#pragma once
// The arguments of a pointer event a test sends straight to a view: its
// position in the view's pixels and the flags and values named in a short
// text, so that a table of gestures reads as the events they are.
#include <sstream>
#include <string>

#include "Core/CAttrMap.h"

namespace qor::test {

// "x" and "y", then each word of `params`: "name" sets name to 1,
// "name=value" sets it to the number.
inline CAttrMap pointerArgs(double x, double y, const std::string& params) {
    CAttrMap args;
    args.setDouble("x", x);
    args.setDouble("y", y);
    std::istringstream words(params);
    for (std::string word; words >> word;) {
        const std::size_t at = word.find('=');
        if (at == std::string::npos) {
            args.setInt(word.c_str(), 1);
        } else {
            args.setDouble(word.substr(0, at).c_str(), std::stod(word.substr(at + 1)));
        }
    }
    return args;
}

}  // namespace qor::test
