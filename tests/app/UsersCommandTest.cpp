// `trainer users`: trainers added with a password from standard input, listed, refused when the
// name or password will not do, and removed, in the results database that serve reads.
#include <gtest/gtest.h>

#include "app/ProgramRun.h"

namespace trainer::apptest {
namespace {

class UsersCommandTest : public ProgramRun {
 protected:
  std::string db = (dir_ / "results.sqlite3").string();
  Result users(const std::string& args, const std::string& input = {}) const {
    return program("users " + args + " --database " + quoted(fs::path(db)), input);
  }
};

TEST_F(UsersCommandTest, AddListReplaceAndRemove) {
  Result added = users("add sam", "correct horse\n");
  ASSERT_EQ(added.code, 0) << added.err;
  EXPECT_NE(added.out.find("added trainer sam"), std::string::npos) << added.out;
  EXPECT_EQ(added.out.find("correct horse"), std::string::npos);
  ASSERT_EQ(users("add alex", "password two\r\n").code, 0);

  Result list = users("list");
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out.find("alex"), 0u) << list.out;
  EXPECT_NE(list.out.find("\nsam  added 20"), std::string::npos) << list.out;

  Result again = users("add sam", "another one\n");
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
  EXPECT_EQ(users("add sam --replace", "another one\n").code, 0);

  EXPECT_EQ(users("remove alex").code, 0);
  Result gone = users("remove alex");
  EXPECT_EQ(gone.code, 1);
  EXPECT_NE(gone.err.find("no trainer alex"), std::string::npos) << gone.err;
  EXPECT_EQ(users("list").out.find("alex"), std::string::npos);
}

TEST_F(UsersCommandTest, RefusesBadNamesAndPasswordsBeforeTouchingTheDatabase) {
  const struct {
    std::string args, input, says;
  } cases[] = {
      {"add 'sam smith'", "correct horse\n", "without spaces"},
      {"add 'sam:1'", "correct horse\n", "':'"},
      {"add sam", "", "no password was given"},
      {"add sam", "short\n", "at least 8"},
      {"remove ''", "", "cannot be empty"},
  };
  for (const auto& c : cases) {
    Result r = users(c.args, c.input);
    EXPECT_EQ(r.code, 2) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
  }
  EXPECT_FALSE(fs::exists(db));
}

}  // namespace
}  // namespace trainer::apptest
