// One callable made of several lambdas, for std::visit over a variant: each alternative goes to the
// lambda that takes it.
#pragma once

template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;
