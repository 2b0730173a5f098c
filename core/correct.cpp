#include "correct.h"

bool Corrector::is_known_sentence(std::string_view) const { return false; }

Corrector build_corrector(const Pokedex&) { return {}; }

namespace correct {

std::vector<Template> parse_templates(std::string_view) { return {}; }

std::optional<Template> parse_template(std::string_view) { return std::nullopt; }

std::optional<std::string> correct_line(const Corrector&, std::string_view) { return std::nullopt; }

double jamo_distance(std::string_view, std::string_view) { return 0.0; }

}  // namespace correct
