#include "table/veld_table.hpp"

#include <algorithm>
#include <iomanip>
#include <istream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "common/editor_screens.hpp"
#include "common/suserrecord.hpp"
#include "platform/runtime.hpp"
#include "table/check.hpp"
#include "table/json_shape.hpp"
#include "table/kinds.hpp"
#include "table/show_text.hpp"
#include "table/values.hpp"

#ifndef VELD_VERSION
#define VELD_VERSION "0"
#endif

namespace table {
namespace {

struct Options {
    std::vector<std::string> files;
    std::string kind;
    bool json = false;
    bool all = false;
    bool quiet = false;
    bool merge = false;
    std::string to;
    std::string input;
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
                use(read_image(io_.files, *file.kind, file.name));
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

std::vector<std::string> kind_ids() {
    std::vector<std::string> ids;
    for (const FileKind& kind : known_kinds()) ids.emplace_back(kind.id);
    return ids;
}

}  // namespace

int run_veld_table(const std::vector<std::string>& args, Io& io) {
    Options options;
    CLI::App app{"The board's files as text, checked, and written back from JSON.", "veld-table"};
    app.set_version_flag("--version", "veld-table " VELD_VERSION);
    app.require_subcommand(1);
    app.footer("Exit status: 0 all well, 1 faults found or input refused, 2 a file cannot be read or written,\n"
               "64 a usage error. See veld-table(1).");

    CLI::App* show = app.add_subcommand("show", "Each file as a table (or with --json as JSON) on standard output.");
    show->add_flag("--json", options.json, "every field of every record as JSON");
    show->add_flag("--all", options.all, "every area, also those whose records are all zero");
    CLI::App* check = app.add_subcommand("check", "What is wrong with each file, one finding a line.");
    check->add_flag("-q,--quiet", options.quiet, "no output: the exit status only");
    for (CLI::App* reader : {show, check}) {
        reader->add_option("--kind", options.kind, "what the files are, whatever their names")
            ->check(CLI::IsMember(kind_ids()));
        reader->add_option("FILE", options.files, "files to read (default: every known file here)");
    }
    CLI::App* load = app.add_subcommand("load", "Write the files a JSON document of show --json describes.");
    load->add_flag("--merge", options.merge, "change only the areas and fields given, keep the rest of the file");
    load->add_option("--to", options.to, "the file to write (default: the kind's own name, here)");
    load->add_option("JSON", options.input, "the document (default or -: standard input)");

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error, io.out, io.err);
        return code == 0 ? EXIT_OK : EXIT_USAGE;
    }
    Command command(options, io);
    try {
        if (*show) return command.show();
        if (*check) return command.check();
        return command.load();
    } catch (const UsageError& error) {
        io.err << "veld-table: " << error.text << '\n';
        return EXIT_USAGE;
    }
}

}  // namespace table
