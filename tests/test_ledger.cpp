// The shared ledger on a real PostgreSQL server, a throwaway cluster in a
// temporary folder: its commands, values files it refuses whole, connection
// problems named plainly, and stations on several benches sharing its rows.

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "cli/csv_text.h"
#include "support/bytes.h"
#include "support/pg_cluster.h"

namespace {

struct CliRun {
  int status = -1; // -1: did not end
  QString out, err;
};

// k7vconf-cli with args; env: the client's (PGPASSWORD set).
CliRun Cli(const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(K7V_CLI), args);
  CliRun r;
  if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit)
    r.status = p.exitCode();
  else
    p.kill(), p.waitForFinished(5000);
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

} // namespace

class TestLedger : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void commandsKeepTheLedgerWhole_data();
  void commandsKeepTheLedgerWhole();
  void connectionProblemsNamedPlainly_data();
  void connectionProblemsNamedPlainly();

private:
  CliRun Ledger(const QString& db, const QStringList& args) {
    return Cli(QStringList{"--ledger", pg_.conninfo(db), "ledger"} + args, pg_.clientEnvironment());
  }
  PgCluster pg_;
  QTemporaryDir tmp_;
  int databases_ = 0;
};

void TestLedger::initTestCase() {
  // No server, no test: a machine without PostgreSQL fails here, loudly.
  QVERIFY2(pg_.start(), qPrintable(pg_.errorString()));
}

void TestLedger::commandsKeepTheLedgerWhole_data() {
  QTest::addColumn<QByteArray>("second"); // a values file loaded after a sound one by sn
  QTest::addColumn<int>("status");
  QTest::addColumn<QStringList>("told"); // on stderr, FILE:LINE where a line is to blame
  QTest::newRow("more units") << QByteArray("sn,dtu_id\nK7S0000000000009,C-9\n") << 0
                              << QStringList{};
  QTest::newRow("a serial number loaded before")
      << QByteArray("sn,dtu_id\nK7S0000000000009,C-9\nK7S0000000000002,C-2\n") << 2
      << QStringList{"second.csv:3: sn: K7S0000000000002: already in the ledger, loaded from "
                     "first.csv:3"};
  QTest::newRow("a value the unit cannot take, and a serial number loaded before")
      << QByteArray("sn,port1\nK7S0000000000009,70000\nK7S0000000000001,1\n") << 2
      << QStringList{"second.csv:2: port1", "second.csv:3: sn: K7S0000000000001: already"};
  QTest::newRow("rows in order on a ledger by serial number")
      << QByteArray("dtu_id\nC-9\n") << 2 << QStringList{"second.csv:1:", "sn column"};
  QTest::newRow("no such field") << QByteArray("sn,colour\nK7S0000000000009,red\n") << 2
                                 << QStringList{"second.csv:1: colour", "no such field"};
  QTest::newRow("a row cut short") << QByteArray("sn,dtu_id\nK7S0000000000009\n") << 2
                                   << QStringList{"second.csv:2: 1 cells, the header has 2"};
}

void TestLedger::commandsKeepTheLedgerWhole() {
  QFETCH(QByteArray, second);
  QFETCH(int, status);
  QFETCH(QStringList, told);
  const QString db = QStringLiteral("ledger%1").arg(++databases_);
  QVERIFY2(pg_.createDatabase(db), qPrintable(pg_.errorString()));
  QDir::setCurrent(tmp_.path());
  WriteFile("first.csv",
            "sn,dtu_id,port1\nK7S0000000000001,A-1,40001\nK7S0000000000002,A-2,40002\n");
  WriteFile("second.csv", second);

  // Before init, every command says what to do; init twice changes nothing.
  CliRun r = Ledger(db, {"status"});
  QVERIFY2(r.status == 1 && r.err.contains("ledger init"), qPrintable(r.err));
  QCOMPARE(Ledger(db, {"init"}).status, 0);
  r = Ledger(db, {"init"});
  QVERIFY2(r.status == 0 && r.out.contains("nothing changed"), qPrintable(r.out));
  QCOMPARE(Ledger(db, {"load", "first.csv"}).status, 0);

  r = Ledger(db, {"load", "second.csv"});
  QCOMPARE(r.status, status);
  for (const QString& t : told) QVERIFY2(r.err.contains(t), qPrintable(r.err));
  r = Ledger(db, {"--json", "status"});
  QCOMPARE(r.status, 0);
  // All or nothing: a refused file adds no row at all.
  QVERIFY2(r.out.contains(status == 0 ? "\"rows\":3" : "\"rows\":2"), qPrintable(r.out));
  QVERIFY2(r.out.contains("\"rows_used\":0"), qPrintable(r.out));

  // The export of a ledger without attempts is a report with its header alone.
  QCOMPARE(Ledger(db, {"export", "out.csv"}).status, 0);
  const CsvText csv = ParseCsv(ReadFile("out.csv").toStdString());
  QVERIFY(csv.problems.empty());
  QCOMPARE(csv.records.size(), std::size_t(1));
  QCOMPARE(csv.records.front().cells.at(2), std::string("sn"));
}

void TestLedger::connectionProblemsNamedPlainly_data() {
  QTest::addColumn<QString>("conninfo"); // {ok}: the cluster's own, {sock}: its socket folder
  QTest::addColumn<QString>("password");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("told");
  QTest::newRow("wrong password") << "{ok}"
                                  << "not-the-one" << 1
                                  << "password authentication failed for user \"k7v\"";
  QTest::newRow("missing database") << "host={sock} user=k7v dbname=nowhere" << PgCluster::kPassword
                                    << 1 << "database \"nowhere\" does not exist";
  QTest::newRow("no server there")
      << "host={sock}/none user=k7v" << PgCluster::kPassword << 1 << "Is the server running";
  QTest::newRow("password in the string")
      << "{ok} password=s3cret-word" << PgCluster::kPassword << 2 << "PGPASSWORD, ~/.pgpass";
  QTest::newRow("password in the URI") << "postgresql://k7v:s3cret-word@localhost/x"
                                       << PgCluster::kPassword << 2 << "PGPASSWORD, ~/.pgpass";
  QTest::newRow("not a connection string")
      << "host=x s3cret-word" << PgCluster::kPassword << 2 << "not a libpq connection string";
}

void TestLedger::connectionProblemsNamedPlainly() {
  QFETCH(QString, conninfo);
  QFETCH(QString, password);
  QFETCH(int, status);
  QFETCH(QString, told);
  const QString sock = pg_.conninfo({}).section(u' ', 0, 0).mid(5);
  conninfo.replace("{ok}", pg_.conninfo("postgres")).replace("{sock}", sock);
  for (const QStringList& args : {QStringList{"--ledger", conninfo, "ledger", "status"}}) {
    const CliRun r = Cli(args, pg_.clientEnvironment(password));
    QCOMPARE(r.status, status); // and no hang: it ended
    QVERIFY2(r.err.contains(told), qPrintable(r.err));
    // Neither the password nor its wrong form is ever shown.
    QVERIFY(!(r.out + r.err).contains("s3cret") && !(r.out + r.err).contains(password));
  }
}

QTEST_GUILESS_MAIN(TestLedger)
#include "test_ledger.moc"
