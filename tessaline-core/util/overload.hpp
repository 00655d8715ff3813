#pragma once
// The lambdas of one std::visit as one callable: Overload{[](A&) {...}, [](B&) {...}}.

namespace tessaline_core::util {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace tessaline_core::util
