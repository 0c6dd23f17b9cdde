#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/messages_layout.hpp"
#include "platform/terminal/posix_system.hpp"
#include "ra_convert/help.hpp"
#include "ra_convert/veld_ra.hpp"

namespace {

std::optional<std::string_view> variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    common::OptionValues options;
    if (auto answered = common::answer_arguments(ra_convert::HELP, argc, argv, &options)) return *answered;
    const auto option = options.find("--layout");
    const common::GivenLayout given =
        common::given_layout(option == options.end() ? std::nullopt : std::optional<std::string_view>(option->second),
                             variable(common::LAYOUT_VARIABLE));
    if (!given.refused.empty()) return common::refuse_usage(ra_convert::HELP.name, given.refused);
    return platform::posix_main(ra_convert::HELP.name,
                                [&](platform::System& sys) { ra_convert::VeldRa(sys, given.layout).run(); });
}
