#include "table/veld_table.hpp"

#include <algorithm>
#include <iomanip>
#include <istream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "common/arguments.hpp"
#include "common/editor_screens.hpp"
#include "common/messages_layout.hpp"
#include "common/suserrecord.hpp"
#include "platform/dos/errors.hpp"
#include "table/check.hpp"
#include "table/json_shape.hpp"
#include "table/help.hpp"
#include "table/kinds.hpp"
#include "table/show_text.hpp"
#include "table/values.hpp"

namespace table {
namespace {

constexpr std::string_view TOOL = "veld-table";

struct Options {
    std::vector<std::string> files;
    std::string kind;
    bool json = false;
    bool all = false;
    bool quiet = false;
    bool merge = false;
    std::string to;
    std::string input;
    std::string layout;                               // --layout as typed
    std::optional<common::MessagesLayout> ra_layout;  // MESSAGES.RA's layout, when named
};

struct Named {
    std::string name;
    const FileKind* kind;
};

// A usage error found after the arguments were parsed.
struct UsageError {
    std::string text;
};

std::string dos_error_text(int code) {
    namespace e = platform::dos_error;
    std::string text = "DOS error " + std::to_string(code);
    switch (code) {
    case e::FILE_NOT_FOUND: return text + ", file not found";
    case e::PATH_NOT_FOUND: return text + ", path not found";
    case e::TOO_MANY_OPEN_FILES: return text + ", too many open files";
    case e::ACCESS_DENIED: return text + ", access denied";
    case e::DISK_READ_ERROR: return text + ", disk read error";
    case e::DISK_WRITE_ERROR: return text + ", disk write error";
    case e::DISK_WRITE_PROTECTED: return text + ", disk write-protected";
    case e::DRIVE_NOT_READY: return text + ", drive not ready";
    default: return text;
    }
}

std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The files named, each with its kind; with none named, every known file the directory holds.
std::vector<Named> files_to_read(const Options& options, platform::FileSystem& files) {
    const FileKind* forced = options.kind.empty() ? nullptr : kind_by_id(options.kind);
    if (!options.kind.empty() && !forced)
        throw UsageError{"--kind '" + printable(options.kind) + "' is none of " + listed(kind_ids())};
    std::vector<Named> named;
    for (const std::string& name : options.files) {
        const FileKind* kind = forced ? forced : kind_for_name(name);
        if (!kind) throw UsageError{printable(name) + ": not a name veld-table knows; give its kind with --kind"};
        named.push_back({name, kind});
    }
    if (options.files.empty())
        for (const FileKind& kind : known_kinds())
            if (files.exists(kind.file_name)) named.push_back({base_name(files.host_path(kind.file_name)), &kind});
    return named;
}

class Command {
public:
    Command(const Options& options, Io& io) : options_(options), io_(io) {}

    int show() {
        for_each_file([&](const FileImage& image) {
            if (options_.json)
                io_.out << std::setw(2) << to_json(image, options_.all) << '\n';
            else
                io_.out << (shown_++ ? "\n" : "") << show_text(image, {options_.all, io_.out_is_terminal});
        });
        return code_;
    }

    int check() {
        for_each_file([&](const FileImage& image) {
            for (const Finding& finding : check_image(image)) {
                if (finding.fault) code_ = std::max(code_, EXIT_FOUND);
                if (!options_.quiet) io_.out << finding.text << '\n';
            }
        });
        return code_;
    }

    int load() {
        std::optional<std::string> text = input_text();
        if (!text) return EXIT_CANNOT_READ;
        std::vector<Json> documents;
        try {
            documents = parse_documents(*text);
        } catch (const Json::exception& error) {
            io_.err << source_name() << ": not JSON: " << printable(without_prefix(error.what())) << '\n';
            return EXIT_FOUND;
        }
        if (documents.size() > 1 && !options_.to.empty()) throw UsageError{"--to names one file, for one document"};
        Problems problems;
        const std::optional<std::vector<LoadPlan>> plans = plans_for(documents, problems);
        if (!plans) return EXIT_CANNOT_READ;
        for (const std::string& p : problems) io_.err << source_name() << ": " << printable(p) << '\n';
        if (!problems.empty()) return EXIT_FOUND;
        for (const LoadPlan& plan : *plans)
            if (!written(plan)) return EXIT_CANNOT_READ;
        return EXIT_OK;
    }

private:
    template <typename Use>
    void for_each_file(Use use) {
        const std::vector<Named> named = files_to_read(options_, io_.files);
        if (named.empty()) {
            complain("no VELDOR2.DAT, VELDINFO.DAT, MESSAGES.RA, MSGCFG.DAT or SYSVELD.DAT here");
            code_ = EXIT_CANNOT_READ;
        }
        for (const Named& file : named) {
            try {
                use(read_image(io_.files, *file.kind, file.name, options_.ra_layout));
            } catch (const platform::RuntimeError& error) {
                complain(printable(file.name) + ": cannot read it: " + dos_error_text(error.code));
                code_ = EXIT_CANNOT_READ;
            }
        }
    }

    void complain(const std::string& text) {
        if (!options_.quiet) io_.err << "veld-table: " << text << '\n';
    }

    std::string source_name() const {
        return options_.input.empty() || options_.input == "-" ? "standard input" : printable(options_.input);
    }

    static std::string without_prefix(std::string what) {
        // "[json.exception.parse_error.101] parse error at line 1, ..." without its bracketed tag.
        if (auto end = what.find("] "); !what.empty() && what.front() == '[' && end != std::string::npos)
            what.erase(0, end + 2);
        return what;
    }

    std::optional<std::string> input_text() {
        if (options_.input.empty() || options_.input == "-")
            return std::string(std::istreambuf_iterator<char>(io_.in), std::istreambuf_iterator<char>());
        try {
            platform::OpenResult opened = io_.files.open(options_.input, {platform::Access::Read, platform::Share::DenyNone});
            if (!opened.ok()) platform::fail(opened.error);
            std::string text(static_cast<std::size_t>(opened.file.size()), '\0');
            text.resize(opened.file.read_some(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size())));
            return text;
        } catch (const platform::RuntimeError& error) {
            complain(printable(options_.input) + ": cannot read it: " + dos_error_text(error.code));
            return std::nullopt;
        }
    }

    // One or more documents, one after the other, as show --json writes them for several files.
    static std::vector<Json> parse_documents(const std::string& text) {
        std::vector<Json> documents;
        std::istringstream in(text);
        while ((in >> std::ws).peek() != std::char_traits<char>::eof()) {
            Json document;
            in >> document;
            documents.push_back(std::move(document));
        }
        return documents;
    }

    // Every document checked, each problem led by its document's number when there are several;
    // nothing when a file to merge into cannot be read.
    std::optional<std::vector<LoadPlan>> plans_for(const std::vector<Json>& documents, Problems& problems) {
        std::vector<LoadPlan> plans;
        if (documents.empty()) problems.push_back("holds no document");
        for (std::size_t i = 0; i < documents.size(); ++i) {
            Problems found;
            std::optional<LoadPlan> plan = planned(documents[i], found);
            if (!plan) return std::nullopt;
            if (std::any_of(plans.begin(), plans.end(), [&](const LoadPlan& p) { return p.target == plan->target; }))
                found.push_back("a second document for " + plan->target);
            const std::string lead = documents.size() > 1 ? "document " + std::to_string(i + 1) + ": " : "";
            for (const std::string& p : found) problems.push_back(lead + p);
            plans.push_back(std::move(*plan));
        }
        return plans;
    }

    std::optional<LoadPlan> planned(const Json& document, Problems& found) {
        try {
            return plan_load(document, {options_.merge, options_.to}, io_.files, found);
        } catch (const platform::RuntimeError& error) {
            complain("the file to merge into cannot be read: " + dos_error_text(error.code));
            return std::nullopt;
        }
    }

    bool written(const LoadPlan& plan) {
        try {
            if (plan.kind->writing == Writing::SaveRecord)
                save_record(plan);
            else
                io_.files.replace(plan.target, plan.bytes, platform::CreateFailure::OwnCode);
            return true;
        } catch (const platform::RuntimeError& error) {
            const std::string kept =
                plan.kind->writing == Writing::Replace ? "; it is as it was" : "";
            complain(printable(plan.target) + ": not written: " + dos_error_text(error.code) + kept);
            return false;
        }
    }

    // As the system editor saves it: the one record over the start of the file, then the file cut
    // to that record, under the editors' lock, so an editor holding the file open sees the change.
    void save_record(const LoadPlan& plan) {
        platform::FileSystem& files = io_.files;
        platform::OpenResult opened = files.open(plan.target, common::EDITOR_FILE_MODE);
        if (opened.error == platform::dos_error::FILE_NOT_FOUND)
            opened = files.create(plan.target, common::EDITOR_FILE_MODE.share);
        if (!opened.ok()) platform::fail(opened.error);
        common::SUSERRECORD ur;
        std::copy_n(plan.bytes.begin(), ur.bytes.size(), ur.bytes.begin());
        common::save_system_record(opened.file, ur);
        opened.file.close();
    }

    const Options& options_;
    Io& io_;
    int code_ = EXIT_OK;
    int shown_ = 0;
};

int refused(Io& io, const std::string& line) {
    io.err << line;
    return EXIT_USAGE;
}

// The subcommands, their options and operands. What each does is told by the help text alone.
struct Parser {
    CLI::App app{"", std::string(TOOL)};
    CLI::App* show = app.add_subcommand("show");
    CLI::App* check = app.add_subcommand("check");
    CLI::App* load = app.add_subcommand("load");

    explicit Parser(Options& options) {
        // Arguments no part takes are collected, so that the first of them is the one refused.
        app.allow_extras();
        app.set_help_flag();
        show->add_flag("--json", options.json);
        show->add_flag("--all", options.all);
        check->add_flag("-q,--quiet", options.quiet);
        for (CLI::App* reader : {show, check}) {
            reader->add_option("--kind", options.kind);
            layout_options.push_back(reader->add_option("--layout", options.layout));
            reader->add_option("FILE", options.files);
        }
        load->add_flag("--merge", options.merge);
        load->add_option("--to", options.to);
        load->add_option("JSON", options.input);
        for (CLI::App* sub : {show, check, load}) {
            sub->allow_extras();
            sub->set_help_flag("-h,--help");
        }
    }

    // The layout named for MESSAGES.RA: --layout, else the environment variable.
    common::GivenLayout given_layout(const Options& options, const Io& io) const {
        const bool typed = std::any_of(layout_options.begin(), layout_options.end(),
                                       [](const CLI::Option* o) { return o->count() > 0; });
        return common::given_layout(typed ? std::optional<std::string_view>(options.layout) : std::nullopt,
                                    io.ra_layout_variable);
    }

    std::vector<CLI::Option*> layout_options;

    // The first argument nothing took, in the order typed: those before the subcommand are the
    // top level's, those after it the subcommand's.
    std::optional<std::string> unexpected() const {
        for (const CLI::App* part : std::initializer_list<const CLI::App*>{&app, show, check, load})
            if (!part->remaining().empty()) return part->remaining().front();
        return std::nullopt;
    }
};

}  // namespace

int run_veld_table(const std::vector<std::string>& args, Io& io) {
    // --help, -h and --version alone, as every tool answers them; followed by more, refused at the
    // first word that is too many.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "--version")) {
        if (args.size() > 1) return refused(io, common::unexpected_argument_line(TOOL, args[1]));
        io.out << (args[0] == "--version" ? common::version_line(TOOL) : std::string(HELP));
        return EXIT_OK;
    }
    Options options;
    Parser parser(options);
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        parser.app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        io.out << HELP;
        return EXIT_OK;
    } catch (const CLI::ArgumentMismatch& error) {
        // "--to: 1 required FILE missing": an option at the end, without its value.
        const std::string what = error.what();
        return refused(io, common::usage_error_line(TOOL, what.substr(0, what.find(':')) + " needs a value"));
    } catch (const CLI::ParseError& error) {
        return refused(io, common::usage_error_line(TOOL, error.what()));
    }
    if (std::optional<std::string> extra = parser.unexpected())
        return refused(io, common::unexpected_argument_line(TOOL, *extra));
    if (*parser.show || *parser.check) {
        const common::GivenLayout given = parser.given_layout(options, io);
        if (!given.refused.empty()) return refused(io, common::usage_error_line(TOOL, given.refused));
        options.ra_layout = given.layout;
    }
    Command command(options, io);
    try {
        if (*parser.show) return command.show();
        if (*parser.check) return command.check();
        if (*parser.load) return command.load();
    } catch (const UsageError& error) {
        return refused(io, common::usage_error_line(TOOL, error.text));
    }
    return refused(io, common::usage_error_line(TOOL, "show, check or load is missing"));
}

}  // namespace table
