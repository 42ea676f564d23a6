#include "common/sqlitepp/sqlitepp.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using sqlitepp::into;
using sqlitepp::use;

class SqliteppDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/sqlpp-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/test.db";
        db_.open(path_);
        db_ << "CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b INTEGER UNIQUE)";
    }
    void TearDown() override
    {
        db_.close();
        std::filesystem::remove_all(dir_);
    }

    int count()
    {
        int n = -1;
        db_ << "SELECT COUNT(*) FROM t", into(n);
        return n;
    }

    std::string dir_;
    std::string path_;
    sqlitepp::session db_;
};

TEST(SqliteppExceptions, KindsCarryTheirCodesAndTexts)
{
    struct Case {
        sqlitepp::exception e;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {sqlitepp::nested_txn_not_supported(), -1, "nested transactions are not supported"},
        {sqlitepp::session_not_open(), -3, "session not open"},
        {sqlitepp::multi_stmt_not_supported(), -4, "only one statement is supported"},
        {sqlitepp::exception(19, "UNIQUE constraint failed"), 19, "UNIQUE constraint failed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.e.code(), c.code) << c.text;
        EXPECT_STREQ(c.e.what(), c.text);
    }
}

TEST(SqliteppSession, UnopenedSessionRefusesStatements)
{
    sqlitepp::session db;
    EXPECT_FALSE(db.is_open());
    EXPECT_EQ(db.last_insert_rowid(), 0);
    try {
        db << "SELECT 1";
        FAIL() << "a one-step query on a closed session ran";
    } catch (const sqlitepp::session_not_open& e) {
        EXPECT_EQ(e.code(), -3);
    }
    sqlitepp::statement st(db);
    st << "SELECT 1";
    EXPECT_THROW(st.exec(), sqlitepp::session_not_open);
}

TEST(SqliteppSession, OpenFailureLeavesSessionClosed)
{
    sqlitepp::session db;
    try {
        db.open("/nonexistent-dir-for-sqlitepp/x.db");
        FAIL() << "opened a file in a missing folder";
    } catch (const sqlitepp::exception& e) {
        EXPECT_EQ(e.code(), SQLITE_CANTOPEN);
        EXPECT_NE(std::string(e.what()), "");
    }
    EXPECT_FALSE(db.is_open());
}

TEST_F(SqliteppDb, StoreFilesAreOwnerOnlyAndNeverOpenedThroughALink)
{
    auto mode = [](const std::string& p) {
        struct stat st { };
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(path_), 0600u) << "a new store";
    db_ << "INSERT INTO t(a, b) VALUES('x', 1)";
    db_.close();

    // A store left readable by an earlier run is tightened when it is opened again.
    ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
    db_.open(path_);
    EXPECT_EQ(mode(path_), 0600u) << "an existing 0644 store";
    EXPECT_EQ(count(), 1) << "tightening keeps the data";

    const std::string target = dir_ + "/elsewhere";
    const std::string link = dir_ + "/link.db";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    sqlitepp::session other;
    EXPECT_THROW(other.open(link), sqlitepp::exception);
    EXPECT_FALSE(std::filesystem::exists(target)) << "the store was made through a link";
}

TEST_F(SqliteppDb, TrailingTextAfterTheStatementIsRefused)
{
    // A blank after the semicolon counts as a second statement.
    try {
        db_ << "INSERT INTO t(a) VALUES('x'); ";
        FAIL() << "text after the first statement was accepted";
    } catch (const sqlitepp::multi_stmt_not_supported& e) {
        EXPECT_EQ(e.code(), -4);
    }
    EXPECT_THROW((db_ << "INSERT INTO t(a) VALUES('x'); DELETE FROM t"), sqlitepp::multi_stmt_not_supported);
    EXPECT_EQ(count(), 0);
    db_ << "INSERT INTO t(a) VALUES('x');";
    EXPECT_EQ(count(), 1);
}

TEST_F(SqliteppDb, BindErrorsAreReported)
{
    int n = 0;
    struct Case {
        const char* what;
        std::function<void()> run;
        int code;
    };
    const Case cases[] = {
        {"more values than parameters", [&] { db_ << "INSERT INTO t(a) VALUES(?)", use(1), use(2); }, SQLITE_RANGE},
        {"fewer values than parameters", [&] { db_ << "INSERT INTO t(a, b) VALUES(?, ?)", use(1); }, SQLITE_RANGE},
        {"more into binders than columns", [&] { db_ << "SELECT 1", into(n), into(n); }, SQLITE_RANGE},
        {"syntax error", [&] { db_ << "INSERT INTO t(a VALUES(?)", use(1); }, SQLITE_ERROR},
        {"unknown table", [&] { db_ << "SELECT x FROM missing", into(n); }, SQLITE_ERROR},
    };
    for (const auto& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const sqlitepp::exception& e) {
            EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.what();
        }
    }
    EXPECT_EQ(count(), 0);

    try {
        db_ << "SELECT 1", sqlitepp::into_binder_ptr();
        ADD_FAILURE() << "null into binder accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "null into binder");
    }
    try {
        db_ << "SELECT ?", sqlitepp::use_binder_ptr();
        ADD_FAILURE() << "null use binder accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "null use binder");
    }
}

TEST_F(SqliteppDb, ValueTextIsDataNotSql)
{
    const std::string hostile = "x'); DROP TABLE t; --";
    db_ << "INSERT INTO t(a) VALUES(?)", use(hostile);
    std::string back;
    db_ << "SELECT a FROM t", into(back);
    EXPECT_EQ(back, hostile);
    EXPECT_EQ(count(), 1);
}

TEST_F(SqliteppDb, EmptyStringAndEmptyBlobBindNull)
{
    db_ << "CREATE TABLE v(s TEXT, b BLOB)";
    db_ << "INSERT INTO v(s, b) VALUES(?, ?)", use(std::string()), use(sqlitepp::blob());
    std::string ts, tb;
    db_ << "SELECT typeof(s), typeof(b) FROM v", into(ts), into(tb);
    EXPECT_EQ(ts, "null");
    EXPECT_EQ(tb, "null");

    std::string s = "previous";
    sqlitepp::blob b {1, 2, 3};
    db_ << "SELECT s, b FROM v", into(s), into(b);
    EXPECT_EQ(s, "");
    EXPECT_TRUE(b.empty());
}

TEST_F(SqliteppDb, ValuesRoundTripByType)
{
    enum class Colour : int { Red = 3, Blue = 7 };
    db_ << "CREATE TABLE v(i INTEGER, l INTEGER, ll INTEGER, c INTEGER, e INTEGER, f INTEGER, s TEXT, b BLOB)";
    const int i = -2147483647 - 1;
    const long l = 9000000000L;
    const long long ll = -9000000000000000000LL;
    const char c = 'Q';
    const Colour e = Colour::Blue;
    const bool f = true;
    const std::string s("caf\xc3\xa9 \0 after zero", 19);
    const sqlitepp::blob b {0, 255, 0, 7};
    db_ << "INSERT INTO v VALUES(?, ?, ?, ?, ?, ?, ?, ?)", use(i), use(l), use(ll), use(c), use(e), use(f), use(s),
        use(b);

    int ri = 0;
    long rl = 0;
    long long rll = 0;
    char rc = 0;
    Colour re = Colour::Red;
    bool rf = false;
    std::string rs;
    sqlitepp::blob rb;
    db_ << "SELECT i, l, ll, c, e, f, s, b FROM v", into(ri), into(rl), into(rll), into(rc), into(re), into(rf),
        into(rs), into(rb);
    EXPECT_EQ(ri, i);
    EXPECT_EQ(rl, l);
    EXPECT_EQ(rll, ll);
    EXPECT_EQ(rc, c);
    EXPECT_EQ(re, e);
    EXPECT_EQ(rf, f);
    EXPECT_EQ(rs, s);
    EXPECT_EQ(rb, b);

    // Any non-zero integer reads as true.
    bool yes = false;
    db_ << "SELECT 42", into(yes);
    EXPECT_TRUE(yes);
}

TEST_F(SqliteppDb, TemporaryValuesOutliveTheirExpression)
{
    db_ << "INSERT INTO t(a, b) VALUES(?, ?)", use(std::string("temporary text that is long enough to allocate")),
        use(5);
    db_ << "INSERT INTO t(a, b) VALUES(:a, :b)", use("literal"), use(6);
    std::string a;
    db_ << "SELECT a FROM t WHERE b=:b", into(a), use(5);
    EXPECT_EQ(a, "temporary text that is long enough to allocate");
    db_ << "SELECT a FROM t WHERE b=:b", into(a), use(6);
    EXPECT_EQ(a, "literal");
}

TEST_F(SqliteppDb, OneStepQueryWithoutRowLeavesTargetsAlone)
{
    int b = 77;
    std::string a = "kept";
    db_ << "SELECT a, b FROM t WHERE id=?", into(a), into(b), use(12345);
    EXPECT_EQ(a, "kept");
    EXPECT_EQ(b, 77);
}

TEST_F(SqliteppDb, OneStepQueryReadsOnlyTheFirstRow)
{
    for (int v : {10, 20, 30})
        db_ << "INSERT INTO t(b) VALUES(?)", use(v);
    int b = 0;
    db_ << "SELECT b FROM t ORDER BY b", into(b);
    EXPECT_EQ(b, 10);
}

TEST_F(SqliteppDb, ExecAfterDoneStartsOver)
{
    for (int v : {10, 20, 30})
        db_ << "INSERT INTO t(b) VALUES(?)", use(v);
    int b = 0;
    sqlitepp::statement st(db_);
    st << "SELECT b FROM t WHERE b > ? ORDER BY b", into(b), use(15);
    std::vector<int> first, second;
    while (st.exec())
        first.push_back(b);
    while (st.exec())
        second.push_back(b);
    EXPECT_EQ(first, (std::vector<int> {20, 30}));
    EXPECT_EQ(second, first);

    // A new text replaces the old one and its binders.
    st << "SELECT COUNT(*) FROM t", into(b);
    ASSERT_TRUE(st.exec());
    EXPECT_EQ(b, 3);
    EXPECT_FALSE(st.exec());
}

TEST_F(SqliteppDb, FailedStepPreparesAfreshNextTime)
{
    db_ << "INSERT INTO t(a, b) VALUES('old', 1)";
    int b = 1;
    sqlitepp::statement st(db_);
    st << "INSERT INTO t(a, b) VALUES('new', ?)", use(b);
    try {
        st.exec();
        FAIL() << "duplicate unique value inserted";
    } catch (const sqlitepp::exception& e) {
        EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
    }
    // The variable's value at the next preparation is what binds.
    b = 2;
    EXPECT_FALSE(st.exec());
    EXPECT_EQ(count(), 2);
}

TEST_F(SqliteppDb, TransactionCommitsOrRollsBack)
{
    {
        sqlitepp::transaction txn(db_);
        db_ << "INSERT INTO t(b) VALUES(1)";
    }
    EXPECT_EQ(count(), 0) << "an uncommitted transaction kept its row";
    {
        sqlitepp::transaction txn(db_);
        db_ << "INSERT INTO t(b) VALUES(1)";
        txn.commit();
        EXPECT_FALSE(txn.active());
    }
    EXPECT_EQ(count(), 1);
    try {
        sqlitepp::transaction txn(db_);
        db_ << "INSERT INTO t(b) VALUES(2)";
        db_ << "INSERT INTO t(b) VALUES(2)";  // unique violation unwinds through the guard
        txn.commit();
    } catch (const sqlitepp::exception& e) {
        EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
    }
    EXPECT_EQ(count(), 1);
    EXPECT_NE(sqlite3_get_autocommit(db_.impl()), 0) << "the connection stayed inside a transaction";
}

TEST_F(SqliteppDb, NestedTransactionIsRefusedWhileTheFirstExists)
{
    sqlitepp::transaction first(db_);
    EXPECT_EQ(db_.active_txn(), &first);
    try {
        sqlitepp::transaction second(db_);
        FAIL() << "second transaction started";
    } catch (const sqlitepp::nested_txn_not_supported& e) {
        EXPECT_EQ(e.code(), -1);
    }
    first.commit();
    EXPECT_THROW(sqlitepp::transaction again(db_), sqlitepp::nested_txn_not_supported);
}

TEST_F(SqliteppDb, NewTransactionAfterTheFirstIsGone)
{
    {
        sqlitepp::transaction first(db_);
    }
    EXPECT_EQ(db_.active_txn(), nullptr);
    sqlitepp::transaction second(db_);
    db_ << "INSERT INTO t(b) VALUES(9)";
    second.commit();
    EXPECT_EQ(count(), 1);
}

int throwing_value() { throw std::runtime_error("value failed"); }

TEST_F(SqliteppDb, StatementIsNotRunWhenItsExpressionThrows)
{
    EXPECT_THROW((db_ << "INSERT INTO t(b) VALUES(?)", use(throwing_value())), std::runtime_error);
    EXPECT_EQ(count(), 0);
}

TEST_F(SqliteppDb, LastInsertRowidFollowsInserts)
{
    db_ << "INSERT INTO t(b) VALUES(1)";
    db_ << "INSERT INTO t(b) VALUES(2)";
    EXPECT_EQ(db_.last_insert_rowid(), 2);
}

}  // namespace
