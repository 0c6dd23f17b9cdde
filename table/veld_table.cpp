#include "table/veld_table.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <iomanip>
#include <istream>
#include <limits>
#include <new>
#include <optional>
#include <ostream>

#include <CLI/CLI.hpp>

#include "common/arguments.hpp"
#include "common/backup.hpp"
#include "common/hudson.hpp"
#include "common/journal.hpp"
#include "common/messages_layout.hpp"
#include "common/suserrecord.hpp"
#include "platform/dos/errors.hpp"
#include "table/check.hpp"
#include "table/help.hpp"
#include "table/hudson_check.hpp"
#include "table/json_shape.hpp"
#include "table/json_stream.hpp"
#include "table/kinds.hpp"
#include "table/load_bounds.hpp"
#include "table/show_text.hpp"
#include "table/survey.hpp"
#include "table/values.hpp"

namespace table {
namespace {

struct Options {
    std::vector<std::string> files;
    std::string kind;
    bool json = false;
    bool all = false;
    bool quiet = false;
    bool notes = false;
    bool merge = false;
    bool clear_others = false;
    bool as_is = false;
    std::string to;
    int wait = DEFAULT_WAIT_SECONDS;
    std::string input;
    std::string layout;                               // --layout as typed
    std::optional<common::MessagesLayout> ra_layout;  // MESSAGES.RA's layout, when named
    SurveyOptions survey;
};

// "-" for standard input, as a file operand or the JSON of load.
constexpr std::string_view STDIN_NAME = "-";

struct Named {
    std::string name;
    const FileKind* kind;
};

// A usage error found after the arguments were parsed.
struct UsageError {
    std::string text;
};

// What a DOS code means, in the words a Unix user knows.
std::string unix_words(int code) {
    namespace e = platform::dos_error;
    switch (code) {
    case e::FILE_NOT_FOUND:
    case e::PATH_NOT_FOUND: return "no such file or directory";
    case e::TOO_MANY_OPEN_FILES: return "too many open files";
    case e::ACCESS_DENIED: return "permission denied";
    case e::DISK_READ_ERROR: return "input/output error while reading";
    case e::DISK_WRITE_ERROR: return "disk full or failing";
    case e::DISK_WRITE_PROTECTED: return "read-only file system";
    case e::DRIVE_NOT_READY: return "device not ready";
    case e::HARDWARE_FAILURE: return "input/output error";
    default: return "error";
    }
}

// The files named, each with its kind; with none named, every file of the board's own the directory
// holds (the message base's files only where they are named).
std::vector<Named> files_to_read(const Options& options, platform::FileSystem& files) {
    const FileKind* forced = options.kind.empty() ? nullptr : kind_by_id(options.kind);
    if (!options.kind.empty() && !forced)
        throw UsageError{"--kind '" + printable(options.kind) + "' is none of " + listed(kind_ids())};
    std::vector<Named> named;
    for (const std::string& name : options.files) {
        const FileKind* kind = forced ? forced : kind_for_name(name);
        if (!kind && name == STDIN_NAME) throw UsageError{"-: give the kind of standard input with --kind"};
        if (!kind) throw UsageError{printable(name) + ": not a name veld-table knows; give its kind with --kind"};
        named.push_back({name, kind});
    }
    if (options.files.empty())
        for (const FileKind& kind : known_kinds())
            if (kind.writing != Writing::Never && files.exists(kind.file_name))
                named.push_back({std::filesystem::path(files.host_path(kind.file_name)).filename().string(), &kind});
    return named;
}

// A file that could not be opened, read or written, as one line says it: "cannot open
// VELDOR2.DAT: permission denied (DOS error 5)", or that another program holds it locked.
struct FileFailure {
    std::string verb;  // open, read, write
    std::string name;
    int code;
    bool locked = false;
    std::string detail{};  // what refused it, where the code alone does not say (a neighbour's link)

    std::string line() const {
        const std::string why = locked ? "another program holds it locked" : unix_words(code);
        return "cannot " + verb + " " + printable(name) + ": " + why + " (DOS error " + std::to_string(code) + ")" +
               (detail.empty() ? "" : ": " + printable(detail));
    }
};

// A wait for another program's update lock, said on standard error once it passes a second, and
// given up after --wait.
class WaitReport : public platform::LockWaiter {
public:
    WaitReport(Io& io, int seconds) : io_(io), limit_(seconds) { io_.files.set_lock_waiter(this); }
    ~WaitReport() override { io_.files.set_lock_waiter(nullptr); }
    WaitReport(const WaitReport&) = delete;
    WaitReport& operator=(const WaitReport&) = delete;

    bool waiting(const platform::LockWait& wait) override {
        if (wait.waited >= limit_) {
            gave_up_ = true;
            return false;
        }
        if (wait.waited >= std::chrono::seconds(1) && !told_) {
            io_.err << HELP.name << ": " << printable(wait.line()) << ": waiting up to " << limit_.count() << " s\n";
            told_ = true;
        }
        return true;
    }
    bool gave_up() const { return gave_up_; }

private:
    Io& io_;
    std::chrono::seconds limit_;
    bool told_ = false;
    bool gave_up_ = false;
};

class Command {
public:
    Command(const Options& options, Io& io) : options_(options), io_(io), waits_(io, options.wait) {}

    int show() {
        for_each_file([&](const FileImage& image) {
            if (options_.json)
                io_.out << std::setw(2) << to_json(image, options_.all) << '\n';
            else
                io_.out << (shown_++ ? "\n" : "") << show_text(image, {options_.all, io_.out_is_terminal});
        });
        return exit_code();
    }

    int check() {
        for_each_file([&](const FileImage& image) {
            for (const Finding& finding : with_base_findings(image, check_image(image))) {
                if (finding.severity == Severity::Note && !options_.notes) continue;
                faults_ |= finding.severity == Severity::Fault;
                warnings_ |= finding.severity == Severity::Warning;
                if (!options_.quiet) io_.out << finding.text << '\n';
            }
        });
        return exit_code();
    }

    int load() {
        ParsedDocuments parsed;
        if (const int code = read_documents(parsed); code != EXIT_OK) return code;
        if (refused(parsed.refusals)) return EXIT_FOUND;
        if (parsed.documents.size() > 1 && !options_.to.empty())
            throw UsageError{"--to names one file, for one document"};
        Problems problems;
        const std::optional<std::vector<LoadPlan>> plans = plans_for(parsed.documents, problems);
        if (!plans) return waits_.gave_up() ? EXIT_GAVE_UP : EXIT_CANNOT_READ;
        if (refused(problems)) return EXIT_FOUND;
        std::vector<platform::DosFile> held;
        for (const LoadPlan& plan : *plans) {
            std::optional<platform::DosFile> target = opened_for_writing(plan);
            if (!target) return EXIT_CANNOT_READ;
            held.push_back(std::move(*target));
        }
        for (std::size_t i = 0; i < plans->size(); ++i) {
            const Outcome outcome = written((*plans)[i], held[i]);
            if (outcome == Outcome::Written) continue;
            report_partial_load(*plans, outcome == Outcome::InPlace ? i + 1 : i);
            return waits_.gave_up() ? EXIT_GAVE_UP : EXIT_CANNOT_READ;
        }
        return EXIT_OK;
    }

private:
    int exit_code() const {
        if (cannot_read_) return EXIT_CANNOT_READ;
        if (untold_) return EXIT_UNTOLD;
        if (faults_) return EXIT_FOUND;
        return warnings_ ? EXIT_WARNED : EXIT_OK;
    }

    template <typename Use>
    void for_each_file(Use use) {
        const std::vector<Named> named = files_to_read(options_, io_.files);
        if (named.empty()) {
            complain("no VELDOR2.DAT, VELDINFO.DAT, MESSAGES.RA, MSGCFG.DAT or SYSVELD.DAT here");
            cannot_read_ = true;
        }
        for (const Named& file : named) {
            try {
                use(file.name == STDIN_NAME ? stdin_image(*file.kind) : image(file));
            } catch (const FileFailure& failure) {
                complain(failure.line());
                cannot_read_ = true;
            } catch (const LayoutUntold& untold) {
                complain(common::untold_text(printable(untold.name), untold.size));
                untold_ = true;
            }
        }
    }

    FileImage stdin_image(const FileKind& kind) {
        const std::string bytes = standard_input();
        FileImage image =
            image_of(kind, "standard input", std::vector<std::uint8_t>(bytes.begin(), bytes.end()), options_.ra_layout);
        image.standard_input = true;
        return image;
    }

    // A message header file's findings, and those of the base's other files against it.
    std::vector<Finding> with_base_findings(const FileImage& image, std::vector<Finding> found) {
        if (image.layout != &common::MSGHDR_LAYOUT || image.standard_input) return found;
        try {
            for (Finding& finding : check_against_base(image, io_.files)) found.push_back(std::move(finding));
        } catch (const UnreadFile& unread) {
            complain(FileFailure{"read", unread.name, unread.code}.line());
            cannot_read_ = true;
        }
        return found;
    }

    FileImage image(const Named& file) {
        try {
            return read_image(io_.files, *file.kind, file.name, options_.ra_layout);
        } catch (const platform::RuntimeError& error) {
            throw failure("read", file.name, error.code, {platform::Access::Read, platform::Share::DenyNone});
        }
    }

    // Standard input to its end, or its first `most` bytes.
    std::string standard_input(std::size_t most = std::numeric_limits<std::size_t>::max()) {
        std::string text;
        std::array<char, 1 << 16> chunk;
        while (text.size() < most) {
            const std::size_t wanted = std::min(chunk.size(), most - text.size());
            const std::streamsize got = io_.in.rdbuf()->sgetn(chunk.data(), static_cast<std::streamsize>(wanted));
            if (got <= 0) break;
            text.append(chunk.data(), static_cast<std::size_t>(got));
        }
        return text;
    }

    FileFailure failure(std::string verb, const std::string& name, int code, platform::OpenMode mode,
                        std::string detail = {}) const {
        const bool locked = code == platform::dos_error::ACCESS_DENIED && io_.files.locked_against(name, mode);
        return FileFailure{std::move(verb), name, code, locked, std::move(detail)};
    }

    void complain(const std::string& text) {
        if (!options_.quiet) io_.err << "veld-table: " << text << '\n';
    }

    bool refused(const Problems& problems) {
        for (const std::string& line : problem_lines(problems, source_name() + ": ")) io_.err << line << '\n';
        return !problems.empty();
    }

    static Problems problem(std::string text) {
        Problems problems;
        problems.push_back(std::move(text));
        return problems;
    }

    int refused_as_too_long(const LoadLimits& limits) {
        refused(problem("more than " + std::to_string(limits.text) + " bytes, more than load takes" +
                        limits.document.beyond));
        return EXIT_FOUND;
    }

    std::string source_name() const {
        return options_.input.empty() || options_.input == STDIN_NAME ? "standard input" : printable(options_.input);
    }

    static std::string without_prefix(std::string what) {
        // "[json.exception.parse_error.101] parse error at line 1, ..." without its bracketed tag.
        if (auto end = what.find("] "); !what.empty() && what.front() == '[' && end != std::string::npos)
            what.erase(0, end + 2);
        return what;
    }

    // The documents of the JSON load reads, parsed within the limits of what its files can be (the
    // text let go once parsed); the exit code of a text that cannot be read, is too long or is not
    // JSON.
    int read_documents(ParsedDocuments& parsed) {
        const LoadLimits limits = load_limits(options_.as_is);
        const std::optional<Input> input = input_text(limits.text);
        if (!input) return EXIT_CANNOT_READ;
        if (input->too_long) return refused_as_too_long(limits);
        try {
            parsed = parse_documents(input->text, limits.document);
        } catch (const Json::exception& error) {
            refused(problem("not JSON: " + without_prefix(error.what())));
            return EXIT_FOUND;
        }
        return EXIT_OK;
    }

    // The JSON load reads, when it is no longer than `most` bytes (a longer file is not read at all).
    struct Input {
        std::string text;
        bool too_long = false;
    };
    std::optional<Input> input_text(std::size_t most) {
        if (options_.input.empty() || options_.input == STDIN_NAME) {
            std::string text = standard_input(most + 1);
            return text.size() > most ? Input{{}, true} : Input{std::move(text)};
        }
        try {
            platform::OpenResult opened =
                io_.files.open_typed(options_.input, {platform::Access::Read, platform::Share::DenyNone});
            if (!opened.ok())
                throw failure("open", options_.input, opened.error, {platform::Access::Read, platform::Share::DenyNone},
                              opened.detail);
            if (opened.file.size() > most) return Input{{}, true};
            std::string text(static_cast<std::size_t>(opened.file.size()), '\0');
            text.resize(opened.file.read_some(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size())));
            return Input{std::move(text)};
        } catch (const platform::RuntimeError& error) {
            complain(FileFailure{"read", options_.input, error.code}.line());
        } catch (const FileFailure& failure) {
            complain(failure.line());
        }
        return std::nullopt;
    }

    // Every document checked, each problem led by its document's number when there are several;
    // nothing when a file a document goes into cannot be read.
    std::optional<std::vector<LoadPlan>> plans_for(const std::vector<Json>& documents, Problems& problems) {
        std::vector<LoadPlan> plans;
        if (documents.empty()) problems.push_back("holds no document");
        for (std::size_t i = 0; i < documents.size(); ++i) {
            Problems found;
            std::optional<LoadPlan> plan = planned(documents[i], found);
            if (!plan) return std::nullopt;
            if (std::any_of(plans.begin(), plans.end(), [&](const LoadPlan& p) { return p.target == plan->target; }))
                found.push_back("a second document for " + plan->target);
            problems.add_all(found, documents.size() > 1 ? "document " + std::to_string(i + 1) + ": " : "");
            plans.push_back(std::move(*plan));
        }
        return plans;
    }

    std::optional<LoadPlan> planned(const Json& document, Problems& found) {
        const LoadRequest request{options_.merge, options_.clear_others, options_.to, options_.as_is};
        try {
            return plan_load(document, request, io_.files, found);
        } catch (const platform::RuntimeError& error) {
            const std::string target = request.target.empty() ? "the file to load into" : request.target;
            complain(
                failure("read", target, error.code, {platform::Access::Read, platform::Share::DenyNone}, error.detail)
                    .line());
            return std::nullopt;
        }
    }

    // Each target opened as the editors open it before anything is written, so that a file that is
    // read-only or held by another program stops the load before its first write. The system
    // record stays open for its save; a file to be replaced is closed again (the replace takes its
    // own locks). A file that does not exist yet gives a closed file: the replace creates it whole,
    // so that a failure leaves no empty file behind.
    std::optional<platform::DosFile> opened_for_writing(const LoadPlan& plan) {
        if (!io_.files.exists(plan.target)) return platform::DosFile();
        platform::OpenResult opened = io_.files.open(plan.target, platform::EDITOR_FILE_MODE);
        if (!opened.ok()) {
            complain(failure("open", plan.target, opened.error, platform::EDITOR_FILE_MODE, opened.detail).line() +
                     "; nothing written");
            return std::nullopt;
        }
        if (plan.kind->writing == Writing::Replace) opened.file.close();
        return std::move(opened.file);
    }

    // Written; in place, but not confirmed on the disk; or not written.
    enum class Outcome { Written, InPlace, NotWritten };

    Outcome written(const LoadPlan& plan, platform::DosFile& target) {
        try {
            if (target.is_open())
                save_record(plan, target);
            else
                replace_whole(plan);
            target = platform::DosFile();
            return Outcome::Written;
        } catch (const platform::RuntimeError& error) {
            if (error.in_place) {
                complain(printable(error.detail) + " (" + unix_words(error.code) + ", DOS error " +
                         std::to_string(error.code) + ")");
                return Outcome::InPlace;
            }
            const std::string kept = target.is_open() ? "" : "; it is as it was";
            complain(FileFailure{"write", plan.target, error.code, false, error.detail}.line() + kept);
            return Outcome::NotWritten;
        }
    }

    // A save of the file that did not finish is rolled back first, so its journal is never put back
    // into the new file.
    void replace(const LoadPlan& plan) {
        common::roll_back_unfinished_save(io_.files, plan.target);
        io_.files.replace(plan.target, plan.bytes, platform::CreateFailure::OwnCode);
    }

    // When a file of several fails: which were written before `unwritten`, the first not written,
    // and which not.
    void report_partial_load(const std::vector<LoadPlan>& plans, std::size_t unwritten) {
        if (plans.size() == 1 || unwritten == plans.size()) return;
        std::string done, not_done;
        for (std::size_t i = 0; i < plans.size(); ++i)
            (i < unwritten ? done : not_done) +=
                ((i < unwritten ? done : not_done).empty() ? "" : ", ") + printable(plans[i].target);
        complain("written: " + (done.empty() ? std::string("none") : done) + "; not written: " + not_done);
    }

    // The area table and the system record are kept as VELDOR2.BAK and VELDINFO.BAK when a load
    // changes them, as the converters keep them (common/backup.hpp).
    static bool keeps_backup(const FileKind& kind) {
        return kind.file_name == common::AREA_TABLE_NAME || kind.file_name == common::SYSTEM_RECORD_NAME;
    }

    // A save of the file that did not finish is rolled back first (replace_keeping_backup does it).
    void replace_whole(const LoadPlan& plan) {
        if (keeps_backup(*plan.kind)) {
            common::replace_keeping_backup(io_.files, plan.target, plan.bytes, platform::CreateFailure::OwnCode);
            return;
        }
        common::roll_back_unfinished_save(io_.files, plan.target);
        io_.files.replace(plan.target, plan.bytes, platform::CreateFailure::OwnCode);
    }

    // As the system editor saves it (common::save_record_file), under the editors' lock and the
    // update lock, so an editor holding the file open sees the change and no save of one is lost in
    // the other's; a file kept as a backup keeps it in the same step as the save.
    void save_record(const LoadPlan& plan, platform::DosFile& file) {
        platform::UpdateLock lock = io_.files.lock_with(file, plan.target, platform::EDITOR_FILE_MODE);
        if (keeps_backup(*plan.kind))
            common::save_record_keeping_backup(io_.files, file, plan.target, platform::EDITOR_FILE_MODE, plan.bytes);
        else
            common::save_record_file(io_.files, file, plan.target, platform::EDITOR_FILE_MODE, plan.bytes);
        file.close();
    }

    const Options& options_;
    Io& io_;
    WaitReport waits_;
    bool cannot_read_ = false;
    bool untold_ = false;
    bool faults_ = false;
    bool warnings_ = false;
    int shown_ = 0;
};

int refused(Io& io, const std::string& line) {
    io.err << line;
    return EXIT_USAGE;
}

// The subcommands, their options and operands. What each does is told by the help text alone.
struct Parser {
    CLI::App app{"", std::string(HELP.name)};
    CLI::App* show = app.add_subcommand("show");
    CLI::App* check = app.add_subcommand("check");
    CLI::App* load = app.add_subcommand("load");
    CLI::App* survey = app.add_subcommand("survey");

    explicit Parser(Options& options) {
        // Arguments no part takes are collected, so that the first of them is the one refused.
        app.allow_extras();
        app.set_help_flag();
        show->add_flag("--json", options.json);
        show->add_flag("--all", options.all);
        check->add_flag("-q,--quiet", options.quiet);
        check->add_flag("--notes", options.notes);
        for (CLI::App* reader : {show, check}) {
            reader->add_option("--kind", options.kind);
            layout_options.push_back(reader->add_option("--layout", options.layout));
            reader->add_option("FILE", options.files);
        }
        CLI::Option* merge = load->add_flag("--merge", options.merge);
        load->add_flag("--clear-others", options.clear_others)->excludes(merge);
        load->add_option("--to", options.to);
        load->add_flag("--as-is", options.as_is);
        load->add_option("--wait", options.wait)->check(CLI::NonNegativeNumber);
        load->add_option("JSON", options.input);
        base = survey->add_option("--base", options.survey.base);
        survey->add_option("--drive", options.survey.drives);
        // Kept as typed, an empty value too: survey says what it cannot read as a day or an area.
        survey->add_option_function<std::string>("--today",
                                                 [&options](const std::string& day) { options.survey.today = day; });
        survey->add_option_function<std::string>("--area",
                                                 [&options](const std::string& area) { options.survey.area = area; });
        survey->add_flag("--json", options.survey.json);
        for (CLI::App* sub : {show, check, load, survey}) {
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
    CLI::Option* base = nullptr;

    // The first argument nothing took, in the order typed: those before the subcommand are the
    // top level's, those after it the subcommand's. The "--" that ends the options is kept among
    // them (as CLI11 passes it on to whatever takes the rest), but it is no argument of its own.
    std::optional<std::string> unexpected() const {
        for (const CLI::App* part : std::initializer_list<const CLI::App*>{&app, show, check, load, survey})
            for (const std::string& arg : part->remaining())
                if (arg != "--") return arg;
        return std::nullopt;
    }
};

int answered(Io& io, const common::Answer& answer) {
    if (answer.code == 0) common::answering_on_standard_output();
    (answer.code == 0 ? io.out : io.err) << answer.text;
    return answer.code;
}

int run_command(const std::vector<std::string>& args, Io& io) {
    const std::vector<std::string_view> words(args.begin(), args.end());
    if (std::optional<common::Answer> answer = common::standard_answer(HELP, words)) return answered(io, *answer);
    Options options;
    Parser parser(options);
    // CLI11 takes a vector of arguments last first, popping each from its end as it parses.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        parser.app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return answered(io, common::Answer{EXIT_OK, common::help_text(HELP)});
    } catch (const CLI::ArgumentMismatch& error) {
        // "--to: 1 required FILE missing": an option at the end, without its value.
        const std::string what = error.what();
        return refused(io, common::usage_error_line(HELP.name, what.substr(0, what.find(':')) + " needs a value"));
    } catch (const CLI::ParseError& error) {
        return refused(io, common::usage_error_line(HELP.name, error.what()));
    }
    if (std::optional<std::string> extra = parser.unexpected())
        return refused(io, common::unexpected_argument_line(HELP.name, *extra));
    if (*parser.show || *parser.check) {
        const common::GivenLayout given = parser.given_layout(options, io);
        if (!given.refused.empty()) return refused(io, common::usage_error_line(HELP.name, given.refused));
        options.ra_layout = given.layout;
    }
    // Names a user types are used as typed; a file that exists is still found without regard to
    // case, and the tools' own names are upper case already.
    io.files.set_new_names(platform::FileSystem::NewNames::AsTyped);
    Command command(options, io);
    try {
        if (*parser.show) return command.show();
        if (*parser.check) return command.check();
        if (*parser.load) return command.load();
        if (*parser.survey) {
            options.survey.base_given = parser.base->count() > 0;
            return table::survey(options.survey, io, [](const std::string& name, int code) {
                return FileFailure{"read", name, code}.line();
            });
        }
    } catch (const UsageError& error) {
        return refused(io, common::usage_error_line(HELP.name, error.text));
    }
    return refused(io, common::usage_error_line(HELP.name, "show, check, load or survey is missing"));
}

}  // namespace

int run_veld_table(const std::vector<std::string>& args, Io& io) {
    try {
        return run_command(args, io);
    } catch (const std::bad_alloc&) {
        io.err << HELP.name << ": out of memory\n";
        return EXIT_CANNOT_READ;
    }
}

}  // namespace table
