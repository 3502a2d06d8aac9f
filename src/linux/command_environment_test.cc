#include "command_environment.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct EnvironmentCase {
  const char* name;
  std::vector<const char*> env;
  std::vector<std::string> expected;
};

void PrintTo(const EnvironmentCase& c, std::ostream* os) {
  *os << c.name;
}

class CommandEnvironment : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(CommandEnvironment, HoldsOurPathAndNothingThatChangesTheShell) {
  std::vector<const char*> env = GetParam().env;
  env.push_back(nullptr);
  EXPECT_EQ(command_environment(env.data(), "/h:/usr/bin"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, CommandEnvironment,
    testing::Values(
        EnvironmentCase{"PathReplacedInItsPlace",
                        {"HOME=/root", "PATH=/usr/bin", "LANG=C.UTF-8"},
                        {"HOME=/root", "PATH=/h:/usr/bin", "LANG=C.UTF-8"}},
        EnvironmentCase{
            "PathAddedWhereThereIsNone", {"HOME=/root"}, {"HOME=/root", "PATH=/h:/usr/bin"}},
        EnvironmentCase{"EmptyEnvironment", {}, {"PATH=/h:/usr/bin"}},
        EnvironmentCase{"PathTwice",
                        {"PATH=/usr/bin", "A=1", "PATH=.:/usr/bin", "PATH"},
                        {"PATH=/h:/usr/bin", "A=1"}},
        EnvironmentCase{
            "ExportedFunctionRen",
            {"BASH_FUNC_ren%%=() { :; }", "BASH_FUNC_ren()=() { :; }", "ren=() { :; }", "A=1"},
            {"A=1", "PATH=/h:/usr/bin"}},
        EnvironmentCase{
            "OtherFunctionsAndAPlainRen",
            {"BASH_FUNC_rename%%=() { :; }", "BASH_FUNC_ren=x", "ren=x () {", "ren=", "ren"},
            {"BASH_FUNC_rename%%=() { :; }", "BASH_FUNC_ren=x", "ren=x () {", "ren=", "ren",
             "PATH=/h:/usr/bin"}},
        EnvironmentCase{"ShellOptionsAndStartupFiles",
                        {"SHELLOPTS=noexec", "BASHOPTS=extdebug", "ENV=/x", "BASH_ENV=/y", "A=1"},
                        {"A=1", "PATH=/h:/usr/bin"}},
        EnvironmentCase{"LoaderVariables",
                        {"LD_LIBRARY_PATH=:/opt/x/lib", "LD_PRELOAD=libx.so", "LD_AUDIT=./a.so",
                         "A=1", "LD_BIND_NOW=1", "LD_", "GLIBC_TUNABLES=glibc.malloc.check=3"},
                        {"A=1", "PATH=/h:/usr/bin"}},
        EnvironmentCase{
            "NamesLikeLoaderVariables",
            {"LD=1", "OLD_PWD=/x", "ld_preload=x.so", "XLD_PRELOAD=x.so", "GLIBC_TUNABLES_X=1"},
            {"LD=1", "OLD_PWD=/x", "ld_preload=x.so", "XLD_PRELOAD=x.so", "GLIBC_TUNABLES_X=1",
             "PATH=/h:/usr/bin"}},
        EnvironmentCase{"NamesLikeThose",
                        {"SHELLOPTS_X=1", "ENVIRONMENT=1", "XENV=1", "PATHS=1", "path=1", "=PATH",
                         "weird entry"},
                        {"SHELLOPTS_X=1", "ENVIRONMENT=1", "XENV=1", "PATHS=1", "path=1", "=PATH",
                         "weird entry", "PATH=/h:/usr/bin"}}));

}  // namespace
