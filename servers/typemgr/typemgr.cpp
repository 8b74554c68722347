// A stand-in type manager for tests: keeps the versions of a branch together in one container
// of a simple text format, and answers the exit statuses the VOB library expects.
//
// Container: the line "HVTM 1", then per version the line "V <branch oid> <version oid>
// <number> <length>", that many data bytes and a line feed.
//
// Operations (the program's leaf names the operation, or "run" takes it as first argument):
//   create_element <value> <element> <branch> <version> <new>            104
//   create_branch <value> <branch> <version> <new> <pred branch> <pred version> <pred number> <source>
//                                                                        104 (version 0 with the predecessor's data)
//   create_version[64] <value> <branch> <version> <number> <new> <pred branch> <pred version> <pred number>
//                      <source> <data file>                             103 (the source's versions and the new one);
//                                                                        230 when the data equals the predecessor's
//   construct_version <source> <target> <version>                       102 (the version's data written)
//   delete_branches_versions <source> <new> -branches <oid>... -versions <oid>...
//                                                                        103, or 101 when nothing was deleted
//   compare, xcompare [options] [-fname <name>]... <file>...           0 when every file equals the
//                                                                        first, else 1
//   merge, xmerge [options] [-base <base>] -out <output> [-fname <name>]... <contributor>...
//                                                                        0: the output holds the last
//                                                                        contributor that differs from the
//                                                                        base (else the first)
//   annotate [-all] <container> <destination file> <version>           0: each line of the version's data
//                                                                        as "<number>: <line>"
//   get_cont_info <container> <output>                                   0: "V <version> <number> NIL
//                                                                        <length>" per version, "B <branch>
//                                                                        NIL NIL 0 NIL" per branch
// Options the compare and merge runs take with a value: -columns, -fname, -base, -out.
// A version or container it cannot find, or a malformed container: exit 1 with a message.
//
// The file "control" beside the program holds lines "<operation> exit <status>" (the run
// exits with that status, after writing what "output" names), "<operation> output <file>"
// (the output of a merge, annotate or get_cont_info run is a copy of that file instead),
// "<operation> append <text>" (the text is appended to the data a create_version stores)
// and "<operation> modify <text>" (the text is appended to the data file itself before a
// create_version reads it, as a writer racing the store would); "*" matches every
// operation. Each run appends its operation as a line to the file "runs" beside the
// program, and its operation and arguments, joined by tabs, as a line to the file "argv".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kFailed = 1;
constexpr int kUnchanged = 101;
constexpr int kWritten = 102;
constexpr int kReplaced = 103;
constexpr int kNew = 104;
constexpr int kIdentical = 128;
constexpr std::size_t kMaxLength = 1u << 30;

struct Version {
    std::string branch;
    std::string version;
    unsigned long number = 0;
    std::string data;
};

[[noreturn]] void fail(const std::string &message) {
    std::cerr << "typemgr: " << message << "\n";
    std::exit(kFailed);
}

std::string host_path(std::string path) {
    for (char &c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

std::optional<std::string> read_file(const std::string &path) {
    std::ifstream in(host_path(path), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(host_path(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) fail("cannot write " + path);
}

// The versions of a container; nullopt for a malformed one.
std::optional<std::vector<Version>> parse(const std::string &bytes) {
    std::vector<Version> versions;
    std::size_t at = 0;
    const auto line = [&](std::string *out) {
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) return false;
        *out = bytes.substr(at, end - at);
        at = end + 1;
        return true;
    };
    std::string text;
    if (!line(&text) || text != "HVTM 1") return std::nullopt;
    while (at < bytes.size()) {
        if (!line(&text)) return std::nullopt;
        std::istringstream fields(text);
        std::string tag;
        Version version;
        std::size_t length = 0;
        if (!(fields >> tag >> version.branch >> version.version >> version.number >> length) || tag != "V" ||
            length > kMaxLength || length > bytes.size() - at || bytes.size() - at - length < 1 ||
            bytes[at + length] != '\n') {
            return std::nullopt;
        }
        version.data = bytes.substr(at, length);
        at += length + 1;
        versions.push_back(std::move(version));
    }
    return versions;
}

std::string format(const std::vector<Version> &versions) {
    std::string bytes = "HVTM 1\n";
    for (const Version &version : versions) {
        bytes += "V " + version.branch + " " + version.version + " " + std::to_string(version.number) + " " +
                 std::to_string(version.data.size()) + "\n" + version.data + "\n";
    }
    return bytes;
}

std::vector<Version> read_container(const std::string &path) {
    const std::optional<std::string> bytes = read_file(path);
    if (!bytes) fail("cannot read container " + path);
    std::optional<std::vector<Version>> versions = parse(*bytes);
    if (!versions) fail("malformed container " + path);
    return *versions;
}

const Version &find(const std::vector<Version> &versions, const std::string &oid) {
    for (const Version &version : versions) {
        if (version.version == oid) return version;
    }
    fail("no version " + oid);
}

struct Control {
    std::optional<int> exit_status;
    std::string output;
    std::string append;
    std::string modify;
};

Control read_control(const std::string &directory, const std::string &operation) {
    Control control;
    std::ifstream in(directory + "/control");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string which;
        std::string action;
        if (!(fields >> which >> action) || (which != "*" && which != operation)) continue;
        if (action == "exit") {
            int status = 0;
            if (fields >> status) control.exit_status = status;
        } else if (action == "output") {
            std::getline(fields >> std::ws, control.output);
        } else if (action == "append") {
            std::string text;
            std::getline(fields >> std::ws, text);
            control.append += text;
        } else if (action == "modify") {
            std::string text;
            std::getline(fields >> std::ws, text);
            control.modify += text;
        }
    }
    return control;
}

// The items of a compare or merge run that are not options, and the values of "-base" and
// "-out".
struct Files {
    std::vector<std::string> files;
    std::string base;
    std::string out;
};

Files split_files(const std::vector<std::string> &args) {
    Files split;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        const bool valued = arg == "-columns" || arg == "-fname" || arg == "-base" || arg == "-out";
        if (valued && i + 1 < args.size()) {
            if (arg == "-base") split.base = args[i + 1];
            if (arg == "-out") split.out = args[i + 1];
            ++i;
        } else if (arg.empty() || arg[0] != '-') {
            split.files.push_back(arg);
        }
    }
    return split;
}

std::string read_or_fail(const std::string &path) {
    const std::optional<std::string> bytes = read_file(path);
    if (!bytes) fail("cannot read " + path);
    return *bytes;
}

// The output of a run: the control's file when it names one, else what the run made.
void write_output(const std::string &path, const Control &control, const std::string &made) {
    write_file(path, control.output.empty() ? made : read_or_fail(control.output));
}

std::string hex(std::size_t value) {
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

int run(const std::string &operation, const std::vector<std::string> &args, const Control &control) {
    const auto need = [&](std::size_t count) {
        if (args.size() < count) fail(operation + ": too few arguments");
    };
    if (operation == "create_element") {
        need(5);
        write_file(args[4], format({{args[2], args[3], 0, ""}}));
        return kNew;
    }
    if (operation == "create_branch") {
        need(8);
        const std::vector<Version> source = read_container(args[7]);
        write_file(args[3], format({{args[1], args[2], 0, find(source, args[5]).data}}));
        return kNew;
    }
    if (operation == "create_version" || operation == "create_version64") {
        need(10);
        std::vector<Version> versions = read_container(args[8]);
        if (!control.modify.empty()) std::ofstream(args[9], std::ios::binary | std::ios::app) << control.modify;
        const std::optional<std::string> data = read_file(args[9]);
        if (!data) fail("cannot read data " + args[9]);
        const std::string stored = *data + control.append;
        if (find(versions, args[6]).data == stored) return kIdentical + kWritten;
        versions.push_back({args[1], args[2], std::strtoul(args[3].c_str(), nullptr, 10), stored});
        write_file(args[4], format(versions));
        return kReplaced;
    }
    if (operation == "construct_version") {
        need(3);
        write_file(args[1], find(read_container(args[0]), args[2]).data);
        return kWritten;
    }
    if (operation == "delete_branches_versions") {
        need(4);
        std::vector<std::string> branches;
        std::vector<std::string> versions;
        std::vector<std::string> *list = nullptr;
        for (std::size_t i = 2; i < args.size(); ++i) {
            if (args[i] == "-branches") {
                list = &branches;
            } else if (args[i] == "-versions") {
                list = &versions;
            } else if (list != nullptr) {
                list->push_back(args[i]);
            }
        }
        const auto listed = [](const std::vector<std::string> &oids, const std::string &oid) {
            for (const std::string &one : oids) {
                if (one == oid) return true;
            }
            return false;
        };
        std::vector<Version> kept;
        const std::vector<Version> all = read_container(args[0]);
        for (const Version &version : all) {
            if (!listed(branches, version.branch) && !listed(versions, version.version)) kept.push_back(version);
        }
        if (kept.size() == all.size()) return kUnchanged;
        write_file(args[1], format(kept));
        return kReplaced;
    }
    if (operation == "compare" || operation == "xcompare") {
        const Files split = split_files(args);
        if (split.files.empty()) fail(operation + ": no files");
        const std::string first = read_or_fail(split.files[0]);
        for (const std::string &file : split.files) {
            if (read_or_fail(file) != first) return 1;
        }
        return 0;
    }
    if (operation == "merge" || operation == "xmerge") {
        const Files split = split_files(args);
        if (split.files.empty() || split.out.empty()) fail(operation + ": no contributors or no output");
        const std::string base = split.base.empty() ? "" : read_or_fail(split.base);
        std::string merged = read_or_fail(split.files[0]);
        for (const std::string &file : split.files) {
            const std::string data = read_or_fail(file);
            if (data != base) merged = data;
        }
        write_output(split.out, control, merged);
        return 0;
    }
    if (operation == "annotate") {
        const std::size_t first = !args.empty() && args[0] == "-all" ? 1 : 0;
        need(first + 3);
        const std::vector<Version> versions = read_container(args[first]);
        const Version &version = find(versions, args[first + 2]);
        std::string annotated;
        std::istringstream lines(version.data);
        for (std::string line; std::getline(lines, line);) {
            annotated += std::to_string(version.number) + ": " + line + "\n";
        }
        write_output(args[first + 1], control, annotated);
        return 0;
    }
    if (operation == "get_cont_info") {
        need(2);
        std::string info;
        std::vector<std::string> branches;
        for (const Version &version : read_container(args[0])) {
            info += "V " + version.version + " " + hex(version.number) + " NIL " + hex(version.data.size()) + "\n";
            if (std::find(branches.begin(), branches.end(), version.branch) == branches.end()) {
                branches.push_back(version.branch);
            }
        }
        for (const std::string &branch : branches) info += "B " + branch + " NIL NIL 0 NIL\n";
        write_output(args[1], control, info);
        return 0;
    }
    fail("unknown operation " + operation);
}

}  // namespace

int main(int argc, char **argv) {
    const std::string program = argc > 0 ? argv[0] : "";
    const std::size_t slash = program.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : program.substr(0, slash);
    std::string operation = slash == std::string::npos ? program : program.substr(slash + 1);
    int first = 1;
    if (operation == "run") {
        if (argc < 2) fail("no operation");
        operation = argv[1];
        first = 2;
    }
    const std::vector<std::string> args(argv + first, argv + argc);
    std::ofstream(directory + "/runs", std::ios::app) << operation << "\n";
    std::ofstream logged(directory + "/argv", std::ios::app);
    logged << operation;
    for (const std::string &arg : args) logged << "\t" << arg;
    logged << "\n";
    logged.close();
    const Control control = read_control(directory, operation);
    if (control.exit_status) {
        // The output a test scripted is written even when it scripts the exit status too.
        const Files split = split_files(args);
        if (!control.output.empty() && operation == "get_cont_info" && args.size() >= 2) {
            write_output(args[1], control, "");
        } else if (!control.output.empty() && !split.out.empty()) {
            write_output(split.out, control, "");
        }
        return *control.exit_status;
    }
    return run(operation, args, control);
}
