#pragma once
// One visitor made of several lambdas, one per case of a variant.

namespace ruvel {

template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

}  // namespace ruvel
