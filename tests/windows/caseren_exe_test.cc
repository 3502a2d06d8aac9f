// caseren.exe run as a user runs it, on real files in scratch folders, through the system's own
// cmd.exe and its ren.
//
// The dialect differs from the Linux suites' for one reason: ctest lists these tests at configure
// time, from this source (gtest_add_tests; listing them by running the program would run it
// through Wine before its prefix is made). That reading sees TEST and TEST_F but not the rows of
// a TEST_P, so a table of cases is a loop with SCOPED_TRACE inside one test; and the Windows API
// takes wide strings, so names are std::wstring, listed by list_names rather than list_dir.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "case_files.h"
#include "win32_support.h"

namespace {

using Names = std::vector<std::wstring>;

// The programs, found from this one's folder: CASEREN_EXE and PLANTED_EXE are paths relative to
// it.
std::wstring caseren_exe() {
  return full_path(join(own_folder(), CASEREN_EXE));
}

std::wstring planted_exe() {
  return full_path(join(own_folder(), PLANTED_EXE));
}

std::wstring widen(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

// `names`, widened and sorted as list_names gives them.
Names names_of(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  Names wide;
  for (const std::string& name : names) {
    wide.push_back(widen(name));
  }
  return wide;
}

// Other spellings of `name`, the same name to Windows: in capitals, and with the first letter of
// each of its dotted parts alone in capitals.
std::string in_capitals(std::string name) {
  for (char& c : name) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

std::string capitalised(std::string name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool first = i == 0 || name[i - 1] == '.';
    const auto c = static_cast<unsigned char>(name[i]);
    name[i] = static_cast<char>(first ? std::toupper(c) : std::tolower(c));
  }
  return name;
}

std::string printable(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    out += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return out;
}

// A data folder in a scratch folder of its own, where the program's input file lies too.
class CaserenExe : public testing::Test {
 protected:
  CaserenExe() {
    use_fresh_folder();
  }

  // From here on, a new, empty data folder named `name`, in a scratch folder of its own.
  void use_fresh_folder(const std::wstring& name = L"data") {
    scratch_.reset();
    scratch_ = std::make_unique<ScratchFolder>();
    data_ = join(scratch_->path(), name);
    make_folder(data_);
  }

  std::wstring in_data(const std::wstring& name) const {
    return join(data_, name);
  }

  // Cases `first` to `last`, each file holding case_data() of its name.
  void make_cases(int first, int last) const {
    for (int i = first; i <= last; ++i) {
      for (const std::string& name : {input_file(i), output_file(i)}) {
        write_file(in_data(widen(name)), case_data(name));
      }
    }
  }

  // Runs caseren.exe in the data folder with `input` in a pipe; gives what is left in the pipe.
  std::string run_with_pipe(const std::string& input,
                            const std::wstring* environment = nullptr) const {
    Handle pipe = pipe_holding(input);
    EXPECT_EQ(run(caseren_exe(), data_, pipe.get(), environment), 0u) << "exit code";
    return read_rest(pipe.get());
  }

  // Runs caseren.exe in the data folder with standard input from a file that holds `input`;
  // gives what is left of the file to read.
  std::string run_with_file(const std::string& input) const {
    const std::wstring path = join(scratch_->path(), L"input");
    write_file(path, input);
    Handle file = open_for_reading(path);
    EXPECT_EQ(run(caseren_exe(), data_, file.get()), 0u) << "exit code";
    const std::string rest = read_rest(file.get());
    file = Handle();
    remove_file(path);
    return rest;
  }

  Names data_names() const {
    return list_names(data_);
  }

  // Every file in the data folder, with what it holds.
  std::vector<std::pair<std::wstring, std::string>> data_files() const {
    std::vector<std::pair<std::wstring, std::string>> files;
    for (const std::wstring& name : data_names()) {
      files.emplace_back(name, read_file(in_data(name)));
    }
    return files;
  }

  // What became of a run.
  struct Outcome {
    DWORD exit_code = 0;
    std::string errors;  // all it wrote to standard error
  };

  // Runs caseren.exe started in `folder`, the data folder or another path to it, with `input` in
  // a pipe.
  Outcome run_in(const std::wstring& folder, const std::string& input) const {
    const std::wstring errors_path = join(scratch_->path(), L"errors");
    Outcome outcome;
    {
      Handle errors = create_for_writing(errors_path);
      Handle pipe = pipe_holding(input);
      outcome.exit_code = run(caseren_exe(), folder, pipe.get(), nullptr, errors.get());
    }
    outcome.errors = read_file(errors_path);
    remove_file(errors_path);
    return outcome;
  }

  // The data folder by a UNC path: \\localhost\C$\... for C:\..., through the drive's
  // administrative share, or its \\?\UNC\localhost\C$\... form. Windows shares each drive so
  // to its administrators, and the Wine prefix of these tests shares its C: drive so. Gives
  // nothing where the path leads nowhere, or cannot be a current folder.
  std::optional<std::wstring> data_by_unc(bool extended) const {
    if (data_.size() < 3 || data_[1] != L':' || data_[2] != L'\\') {
      return std::nullopt;
    }
    const std::wstring unc = (extended ? L"\\\\?\\UNC\\localhost\\" : L"\\\\localhost\\") +
                             data_.substr(0, 1) + L"$" + data_.substr(2);
    if (!exists(join(unc, widen(input_file(1))))) {
      return std::nullopt;
    }
    try {
      const CurrentFolder in_folder(unc);
    } catch (const std::runtime_error&) {
      return std::nullopt;
    }
    return unc;
  }

  std::unique_ptr<ScratchFolder> scratch_;
  std::wstring data_;
};

TEST_F(CaserenExe, RenamesTheCasesCountedAndNoMore) {
  make_cases(1, 4);
  run_with_pipe("3\n");
  EXPECT_EQ(data_names(), names_of(case_names(3, 4)));
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(read_file(in_data(widen(renamed_input_file(i)))), case_data(input_file(i)));
    EXPECT_EQ(read_file(in_data(widen(renamed_output_file(i)))), case_data(output_file(i)));
  }
}

TEST_F(CaserenExe, GoesOnPastAMissingFile) {
  make_cases(1, 2);
  remove_file(in_data(widen(input_file(1))));
  run_with_pipe("2");
  EXPECT_EQ(data_names(),
            names_of({renamed_output_file(1), renamed_input_file(2), renamed_output_file(2)}));
}

// A name already taken, by a file or a folder, in any case: both stay as they were.
TEST_F(CaserenExe, LeavesATakenNameAndTheFileToRename) {
  struct Taken {
    std::string name;
    bool folder;
  };
  for (const Taken& taken :
       {Taken{renamed_input_file(1), false}, Taken{in_capitals(renamed_input_file(1)), false},
        Taken{renamed_input_file(1), true}}) {
    SCOPED_TRACE(taken.name + (taken.folder ? " (a folder)" : " (a file)"));
    use_fresh_folder();
    make_cases(1, 1);
    if (taken.folder) {
      make_folder(in_data(widen(taken.name)));
    } else {
      write_file(in_data(widen(taken.name)), "kept\n");
    }
    run_with_pipe("1");
    EXPECT_EQ(data_names(), names_of({taken.name, renamed_output_file(1), input_file(1)}));
    if (!taken.folder) {
      EXPECT_EQ(read_file(in_data(widen(taken.name))), "kept\n");
    }
    EXPECT_EQ(read_file(in_data(widen(input_file(1)))), case_data(input_file(1)));
  }
}

TEST_F(CaserenExe, RenamesAFolderWithWhatItHolds) {
  make_cases(2, 2);
  make_folder(in_data(widen(input_file(1))));
  write_file(join(in_data(widen(input_file(1))), L"inside"), "inside\n");
  write_file(in_data(widen(output_file(1))), "out\n");
  run_with_pipe("2");
  EXPECT_EQ(data_names(), names_of(case_names(2, 2)));
  EXPECT_EQ(list_names(in_data(widen(renamed_input_file(1)))), (Names{L"inside"}));
  EXPECT_EQ(read_file(join(in_data(widen(renamed_input_file(1))), L"inside")), "inside\n");
}

// Windows names are not case-sensitive: case 1's files are found by other spellings of their names.
TEST_F(CaserenExe, TakesANameInAnyCase) {
  write_file(in_data(widen(in_capitals(input_file(1)))), "in\n");
  write_file(in_data(widen(capitalised(output_file(1)))), "out\n");
  run_with_pipe("1");
  EXPECT_EQ(data_names(), names_of(case_names(1, 1)));
  EXPECT_EQ(read_file(in_data(widen(renamed_input_file(1)))), "in\n");
}

TEST_F(CaserenExe, RenamesNothingWithNothingOnStandardInput) {
  make_cases(1, 1);
  Handle nul = open_nul();
  EXPECT_EQ(run(caseren_exe(), data_, nul.get()), 0u) << "exit code";
  EXPECT_EQ(data_names(), names_of(case_names(0, 1)));
}

// The count by the stream rules for an integer, with a CR LF line end taken as one character.
TEST_F(CaserenExe, ReadsTheCount) {
  struct Count {
    const char* input;
    int cases;
  };
  for (const Count& count : {Count{"3\n", 3}, Count{"3\r\n", 3}, Count{"2xyz", 2},
                             Count{" \n 2xyz 3", 2}, Count{" \r\n\t2\r\n3", 2}, Count{"+2", 2},
                             Count{"2\rnext", 2}, Count{"-1", 0}, Count{"x3", 0}, Count{"", 0}}) {
    SCOPED_TRACE(testing::PrintToString(std::string(count.input)));
    use_fresh_folder();
    make_cases(1, 4);
    run_with_pipe(count.input);
    EXPECT_EQ(data_names(), names_of(case_names(count.cases, 4)));
  }
}

// What the next reader of standard input gets: all that follows the character that ends the
// number, a CR LF line end taken as one. A CR alone is looked past by the C runtime, to tell it
// from a CR LF: of a file, the character after it is left; of a pipe, it is taken too.
TEST_F(CaserenExe, LeavesTheRestOfStandardInput) {
  struct Rest {
    bool pipe;
    const char* input;
    const char* rest;
  };
  for (const Rest& rest :
       {Rest{true, "2 rest\r\n", "rest\r\n"}, Rest{true, "2\r\nnext\r\n", "next\r\n"},
        Rest{true, "2\rnext\r\n", "ext\r\n"}, Rest{false, "2 rest\r\n", "rest\r\n"},
        Rest{false, "2\r\nnext\r\n", "next\r\n"}, Rest{false, "2\rnext\r\n", "next\r\n"}}) {
    SCOPED_TRACE((rest.pipe ? "from a pipe: " : "from a file: ") +
                 testing::PrintToString(std::string(rest.input)));
    use_fresh_folder();
    make_cases(1, 3);
    EXPECT_EQ(rest.pipe ? run_with_pipe(rest.input) : run_with_file(rest.input), rest.rest);
    EXPECT_EQ(data_names(), names_of(case_names(2, 3)));
  }
}

// The data folder's own name is no part of any command line, whatever cmd.exe makes of its
// characters.
TEST_F(CaserenExe, WorksInAFolderOfAnyName) {
  for (const wchar_t* name : {L"donn\u00e9es \u00fc \u03a9\u03bc\u03ad\u03b3\u03b1 \u65e5\u672c",
                              L"a&b^c%PATH%d!e!f (g) 100%", L"%COMSPEC%", L"x & ren a b"}) {
    SCOPED_TRACE(printable(name));
    use_fresh_folder(name);
    make_cases(1, 3);
    run_with_pipe("2");
    EXPECT_EQ(data_names(), names_of(case_names(2, 3)));
  }
}

// The command interpreter's own ren does the renames: a ren program or script in the data folder
// never runs.
TEST_F(CaserenExe, NeverRunsARenInTheDataFolder) {
  make_cases(1, 1);
  copy_file(planted_exe(), in_data(L"ren.exe"));
  copy_file(planted_exe(), in_data(L"ren.com"));
  write_file(in_data(L"ren.bat"), "@echo ran> ren.bat-ran\r\n");
  write_file(in_data(L"ren.cmd"), "@echo ran> ren.cmd-ran\r\n");
  run_with_pipe("1");
  EXPECT_EQ(data_names(), names_of(case_names(1, 1, {"ren.bat", "ren.cmd", "ren.com", "ren.exe"})));
}

// The system's own cmd.exe runs the commands, whatever COMSPEC says: a cmd in the data folder
// never runs.
TEST_F(CaserenExe, NeverRunsACmdInTheDataFolder) {
  // COMSPEC removed, empty, a bare name with or without its extension, a relative path, an
  // absolute path to no file, and the planted program's own absolute path.
  std::vector<std::optional<std::wstring>> comspecs = {
      std::nullopt, L"", L"cmd.exe", L"cmd", L".\\cmd.exe", L"C:\\nowhere\\cmd.exe"};
  comspecs.push_back(L"");  // the last one, filled in with each data folder below
  for (std::size_t i = 0; i < comspecs.size(); ++i) {
    use_fresh_folder();
    std::optional<std::wstring> comspec = comspecs[i];
    if (i + 1 == comspecs.size()) {
      comspec = in_data(L"cmd.exe");
    }
    SCOPED_TRACE(comspec ? "COMSPEC=" + printable(*comspec) : "no COMSPEC");
    make_cases(1, 1);
    for (const wchar_t* name : {L"cmd.exe", L"cmd.com"}) {
      copy_file(planted_exe(), in_data(name));
    }
    write_file(in_data(L"cmd.bat"), "@echo ran> cmd.bat-ran\r\n");
    write_file(in_data(L"cmd.cmd"), "@echo ran> cmd.cmd-ran\r\n");
    const std::wstring environment = environment_with_comspec(comspec);
    run_with_pipe("1", &environment);
    EXPECT_EQ(data_names(),
              names_of(case_names(1, 1, {"cmd.bat", "cmd.cmd", "cmd.com", "cmd.exe"})));
  }
}

// cmd.exe started in a folder without a drive letter (a UNC path) runs its commands in the Windows
// folder: there caseren runs none, and says how to reach the folder by a drive letter.
TEST_F(CaserenExe, RunsNothingInAFolderWithoutADriveLetter) {
  if (!under_wine() && (has_command_processor_setting(HKEY_CURRENT_USER, L"DisableUNCCheck") ||
                        has_command_processor_setting(HKEY_LOCAL_MACHINE, L"DisableUNCCheck"))) {
    GTEST_SKIP() << "DisableUNCCheck is set here, and may let cmd.exe work in a UNC folder";
  }
  for (const bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "\\\\?\\UNC\\ path" : "UNC path");
    use_fresh_folder();
    make_cases(1, 2);
    const std::optional<std::wstring> unc = data_by_unc(extended);
    if (!unc) {
      GTEST_SKIP() << "no UNC path leads to " << printable(data_)
                   << ": \\\\localhost\\C$ is not shared here";
    }
    const auto before = data_files();
    std::wstring seen;  // the current folder as caseren.exe finds it
    {
      const CurrentFolder in_folder(*unc);
      seen = CurrentFolder::get();
    }
    const std::wstring plain = L"\\\\localhost\\" + data_.substr(0, 1) + L"$" + data_.substr(2);
    const Outcome outcome = run_in(*unc, "2");
    EXPECT_EQ(outcome.exit_code, 1u);
    EXPECT_EQ(outcome.errors, "caseren: " + printable(seen) +
                                  ": cmd.exe cannot run commands in a folder without a drive "
                                  "letter, and would run them in the Windows folder; go there by "
                                  "a drive letter first (pushd \"" +
                                  printable(plain) + "\"), then start caseren\r\n");
    EXPECT_EQ(data_files(), before);
  }
}

// Where the Command Processor's DisableUNCCheck lets cmd.exe keep a UNC current folder, caseren
// runs the commands there (Wine's cmd.exe keeps one anyway). This test sets that value, so it runs
// only in the Wine prefix made for these tests, never in a user's Windows.
TEST_F(CaserenExe, RunsInAFolderWithoutADriveLetterWhereCmdKeepsIt) {
  if (!under_wine()) {
    GTEST_SKIP() << "it changes the settings of cmd.exe: only in a Wine prefix of its own";
  }
  // A value of DisableUNCCheck: whose it is, its type and its bytes.
  struct Value {
    HKEY root;
    DWORD type;
    std::string bytes;
  };
  const auto dword = [](HKEY root, DWORD number) {
    return Value{root, REG_DWORD,
                 std::string(reinterpret_cast<const char*>(&number), sizeof number)};
  };
  struct Settings {
    const char* what;
    std::vector<Value> values;
    bool runs;
  };
  const HKEY user = HKEY_CURRENT_USER;
  const HKEY machine = HKEY_LOCAL_MACHINE;
  for (const Settings& settings : {
           Settings{"the user's, 1", {dword(user, 1)}, true},
           Settings{"the machine's, 1", {dword(machine, 1)}, true},
           Settings{"the user's, 0", {dword(user, 0)}, false},
           Settings{"the user's 0 and the machine's 1", {dword(user, 0), dword(machine, 1)}, false},
           // L"1", as Windows keeps it, in UTF-16 little-endian
           Settings{
               "the user's, \"1\" as a string", {{user, REG_SZ, std::string("1\0\0\0", 4)}}, false},
       }) {
    SCOPED_TRACE(settings.what);
    ASSERT_FALSE(has_command_processor_setting(user, L"DisableUNCCheck"));
    ASSERT_FALSE(has_command_processor_setting(machine, L"DisableUNCCheck"));
    use_fresh_folder();
    make_cases(1, 2);
    const std::optional<std::wstring> unc = data_by_unc(false);
    ASSERT_TRUE(unc) << "the Wine prefix shares no \\\\localhost\\C$";
    const auto before = data_files();
    std::list<CommandProcessorSetting> set;
    for (const Value& value : settings.values) {
      set.emplace_back(value.root, L"DisableUNCCheck", value.type, value.bytes.data(),
                       static_cast<DWORD>(value.bytes.size()));
    }
    const Outcome outcome = run_in(*unc, "2");
    set.clear();
    if (settings.runs) {
      EXPECT_EQ(outcome.exit_code, 0u);
      EXPECT_EQ(outcome.errors, "");
      EXPECT_EQ(data_names(), names_of(case_names(2, 2)));
    } else {
      EXPECT_EQ(outcome.exit_code, 1u);
      EXPECT_NE(outcome.errors.find("(pushd "), std::string::npos) << outcome.errors;
      EXPECT_EQ(data_files(), before);
    }
  }
}

// Where cmd.exe cannot be started, each command says so on a line of its own, and the exit status
// is 1. Here cmd.exe is held open, shared with nobody, so that no process can start it: Windows
// would as well refuse caseren.exe a process in a job that allows no more, but Wine does not keep
// a job to that limit, and both keep to share modes. (ctest runs this test alone, for while it
// runs no other can start cmd.exe.)
TEST_F(CaserenExe, SaysOfEachCommandThatCmdCannotStartForIt) {
  make_cases(1, 2);
  const auto before = data_files();
  Handle cmd = open_exclusively(join(system_folder(), L"cmd.exe"));
  if (cmd.get() == nullptr) {
    GTEST_SKIP() << "cmd.exe is in use here, and cannot be held from caseren.exe";
  }
  const Outcome outcome = run_in(data_, "2");
  cmd = Handle();
  EXPECT_EQ(outcome.exit_code, 1u);
  // CreateProcess fails with ERROR_SHARING_VIOLATION, which the C runtime gives as EACCES.
  std::string expected;
  for (const std::string& line : command_lines(2)) {
    expected += "caseren: cannot run \"" + line + "\": " + std::strerror(EACCES) + "\r\n";
  }
  EXPECT_EQ(outcome.errors, expected);
  EXPECT_EQ(data_files(), before);
}

}  // namespace
