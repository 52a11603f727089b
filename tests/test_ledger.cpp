// The shared ledger on a real PostgreSQL server, a throwaway cluster in a
// temporary folder: its commands, values files it refuses whole, connection
// problems named plainly, and stations on several benches sharing its rows.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>

#include <csignal>

#include "cli/csv_text.h"
#include "support/bytes.h"
#include "support/dtu_sim_process.h"
#include "support/pg_cluster.h"
#include "support/records.h"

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

// A station on one bench: a k7vconf-cli process, started again after a kill,
// its JSON lines gathered as they come (from every start).
class Bench {
public:
  Bench(QString name, QStringList ports, QStringList args, QProcessEnvironment env)
      : name_(std::move(name)), ports_(std::move(ports)), args_(std::move(args)),
        env_(std::move(env)) {}
  ~Bench() {
    if (p_) p_->kill(), p_->waitForFinished(5000);
  }
  void start() {
    p_ = std::make_unique<QProcess>();
    p_->setProcessEnvironment(env_);
    QObject::connect(p_.get(), &QProcess::readyReadStandardOutput, [this] { Take(); });
    QStringList args{"--json", "--timeout", "400", "--probe-interval", "50"};
    for (const QString& port : ports_) args << "--port" << port;
    p_->start(QStringLiteral(K7V_CLI), args + args_ + QStringList{"--bench", name_});
  }
  // Sends the signal and waits for the end; the exit status, -1 for a crash.
  int stop(int sig) {
    ::kill(pid_t(p_->processId()), sig);
    p_->waitForFinished(20000);
    Take();
    return p_->exitStatus() == QProcess::NormalExit ? p_->exitCode() : -1;
  }
  bool saw(const QString& port, const char* result, const QString& sn, int from = 0) const {
    for (qsizetype i = from; i < lines.size(); ++i)
      if (lines[i]["port"] == port && lines[i]["result"] == QLatin1String(result) &&
          lines[i]["sn"] == sn)
        return true;
    return false;
  }
  const QStringList& ports() const { return ports_; }
  QList<QJsonObject> lines;

private:
  void Take() {
    pending_ += p_->readAllStandardOutput();
    for (qsizetype nl; (nl = pending_.indexOf('\n')) >= 0; pending_.remove(0, nl + 1))
      lines << QJsonDocument::fromJson(pending_.left(nl)).object();
  }
  QString name_;
  QStringList ports_, args_;
  QProcessEnvironment env_;
  std::unique_ptr<QProcess> p_;
  QByteArray pending_;
};

// What a unit holds after the station: the factory set, the profile's field and its row's.
QByteArray Provisioned(const QByteArray& dtuId, std::uint32_t port1) {
  TAppParams r = FactoryRecord();
  r.SetText(AppField::hostname1, "site.example.net");
  r.SetText(AppField::dtu_id, dtuId.constData());
  r.Set(AppField::port1, port1);
  return RecordBytes(r);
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
  void threeBenchesShareOneLedger_data();
  void threeBenchesShareOneLedger();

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
  QDir::setCurrent(tmp_.path());
  WriteFile("p.ini", "[params]\nhostname1 = site.example.net\n");
  // The ledger's own commands, and a station before it touches any port.
  for (const QStringList& args :
       {QStringList{"--ledger", conninfo, "ledger", "status"},
        QStringList{"--port", tmp_.filePath("bay"), "station", "p.ini", "--ledger", conninfo}}) {
    const CliRun r = Cli(args, pg_.clientEnvironment(password));
    QCOMPARE(r.status, status); // and no hang: it ended
    QVERIFY2(r.err.contains(told), qPrintable(r.err));
    // Neither the password nor its wrong form is ever shown.
    QVERIFY(!(r.out + r.err).contains("s3cret") && !(r.out + r.err).contains(password));
  }
}

void TestLedger::threeBenchesShareOneLedger_data() {
  QTest::addColumn<bool>("bySn");
  QTest::newRow("rows in order") << false;
  QTest::newRow("rows by serial number") << true;
}

// Three stations of two ports each on one ledger, units plugged in and out;
// in each trial (K7V_LEDGER_TRIALS, seed K7V_LEDGER_SEED: scripts/soak-ledger
// runs many) one station is killed with SIGKILL mid-unit and the server is
// restarted, then a unit waits while the server is down. Afterwards no row
// went to two serial numbers, no unit was done twice, every unit done holds
// its row and got its values, and the export reads back.
void TestLedger::threeBenchesShareOneLedger() {
  QFETCH(bool, bySn);
  const quint32 seed = qEnvironmentVariableIsSet("K7V_LEDGER_SEED")
                           ? quint32(qEnvironmentVariableIntValue("K7V_LEDGER_SEED"))
                           : 20261207u;
  const int trials = qEnvironmentVariableIsSet("K7V_LEDGER_TRIALS")
                         ? qEnvironmentVariableIntValue("K7V_LEDGER_TRIALS")
                         : 1;
  QRandomGenerator rng(seed + (bySn ? 1 : 0));
  const QString db = QStringLiteral("shared%1").arg(++databases_);
  QVERIFY2(pg_.createDatabase(db), qPrintable(pg_.errorString()));
  QTemporaryDir tmp;
  QDir::setCurrent(tmp.path());
  const int unitsPerTrial = 8;
  auto snOf = [](int u) { return QStringLiteral("K7SL%1").arg(u, 12, 10, QChar(u'0')); };
  QByteArray values = bySn ? "sn,dtu_id,port1\n" : "dtu_id,port1\n";
  for (int u = 0; u < unitsPerTrial * trials + 2; ++u)
    values += (bySn ? snOf(u).toUtf8() + ',' : QByteArray()) + "L-" + QByteArray::number(u) + ',' +
              QByteArray::number(41000 + u) + '\n';
  WriteFile("units.csv", values);
  WriteFile("p.ini", "[params]\nhostname1 = site.example.net\n");
  QCOMPARE(Ledger(db, {"init"}).status, 0);
  QCOMPARE(Ledger(db, {"load", "units.csv"}).status, 0);

  std::vector<std::unique_ptr<Bench>> benches;
  QStringList ports;
  for (const char* name : {"bench-a", "bench-b", "bench-c"}) {
    const QStringList own{tmp.filePath(QString::fromLatin1(name) + "-1"),
                          tmp.filePath(QString::fromLatin1(name) + "-2")};
    ports << own;
    benches.push_back(std::make_unique<Bench>(
        name, own, QStringList{"station", "p.ini", "--ledger", pg_.conninfo(db)},
        pg_.clientEnvironment()));
    benches.back()->start();
  }
  auto benchOf = [&](int port) -> Bench& { return *benches[std::size_t(port / 2)]; };
  std::map<QString, std::unique_ptr<DtuSimProcess>> units; // by serial number
  std::vector<QString> onPort(std::size_t(ports.size()));
  auto plug = [&](int port, const QString& sn, bool paced) {
    if (!onPort[std::size_t(port)].isEmpty()) units[onPort[std::size_t(port)]]->stop();
    auto& sim = units[sn];
    const QString state = sim ? sim->stateDir() : QString();
    if (!sim) sim = std::make_unique<DtuSimProcess>();
    QStringList args{"--sn", sn, "--link", ports[port]};
    if (paced) args << "--pace"; // slow enough to be cut off mid-write
    QVERIFY2(sim->start(args, state), qPrintable(sim->errorString()));
    onPort[std::size_t(port)] = sn;
  };
  auto done = [&](int port, const QString& sn) {
    return benchOf(port).saw(ports[port], "done", sn);
  };

  int next = 0;
  for (int t = 0; t < trials; ++t) {
    // Six units at once; one bench is killed while working, and the server
    // restarts under the other two.
    std::vector<QString> round;
    for (int port = 0; port < 6; ++port) {
      round.push_back(snOf(next++));
      plug(port, round.back(), rng.bounded(2) == 0);
    }
    const int victim = int(rng.bounded(3));
    const int victimPort = 2 * victim + int(rng.bounded(2));
    QTRY_VERIFY_WITH_TIMEOUT(
        benchOf(victimPort).saw(ports[victimPort], "working", round[std::size_t(victimPort)]),
        20000);
    QCOMPARE(benches[std::size_t(victim)]->stop(SIGKILL), -1);
    QVERIFY2(pg_.restart(), qPrintable(pg_.errorString()));
    benches[std::size_t(victim)]->start();
    for (int port = 0; port < 6; ++port)
      QTRY_VERIFY2_WITH_TIMEOUT(done(port, round[std::size_t(port)]),
                                qPrintable(round[std::size_t(port)]), 30000);

    // A unit done at one bench, plugged in at another, is done there already;
    // two new units come while the server is down, and wait for it.
    const int moved = int(rng.bounded(6)), to = (moved + 2 + int(rng.bounded(4))) % 6;
    const QString movedSn = round[std::size_t(moved)];
    const qsizetype before = benchOf(to).lines.size();
    units[onPort[std::size_t(moved)]]->stop();
    onPort[std::size_t(moved)].clear();
    plug(to, movedSn, false);
    QTRY_VERIFY_WITH_TIMEOUT(benchOf(to).saw(ports[to], "done", movedSn, int(before)), 20000);
    for (qsizetype i = before; i < benchOf(to).lines.size(); ++i)
      if (benchOf(to).lines[i]["port"] == ports[to] && benchOf(to).lines[i]["sn"] == movedSn)
        QVERIFY2(benchOf(to).lines[i]["already"].toBool() ||
                     benchOf(to).lines[i]["result"] != QLatin1String("done"),
                 "a unit done at another bench was provisioned again");
    QVERIFY(pg_.stop());
    const QString late[] = {snOf(next++), snOf(next++)};
    const int latePorts[] = {int(rng.bounded(2)), 2 + int(rng.bounded(4))};
    for (int k = 0; k < 2; ++k) plug(latePorts[k], late[k], false);
    for (int k = 0; k < 2; ++k)
      QTRY_VERIFY_WITH_TIMEOUT(benchOf(latePorts[k]).saw(ports[latePorts[k]], "waiting", late[k]),
                               20000);
    QVERIFY2(pg_.restart(), qPrintable(pg_.errorString()));
    for (int k = 0; k < 2; ++k) QTRY_VERIFY_WITH_TIMEOUT(done(latePorts[k], late[k]), 30000);
  }
  QString waited;
  for (auto& b : benches) {
    b->stop(SIGTERM);
    waited += b->lines.last()["ledger_waited"].toString();
  }
  QVERIFY2(waited.contains("waited for the ledger"), qPrintable(waited));

  // The invariants, from the ledger itself.
  int checked = 0, broken = 0;
  auto expectNone = [&](const char* what, const QString& sql) {
    const QString found = pg_.query(db, sql);
    ++checked;
    if (found != QLatin1String("0")) {
      ++broken;
      qWarning("%s: %s %s", what, qPrintable(found), qPrintable(pg_.errorString()));
    }
  };
  expectNone("a row went to two serial numbers",
             "SELECT count(*) FROM (SELECT row_id FROM k7v_attempts WHERE row_id IS NOT NULL "
             "GROUP BY row_id HAVING count(DISTINCT sn) > 1) x");
  expectNone("a unit done twice", "SELECT count(*) FROM (SELECT sn FROM k7v_attempts WHERE "
                                  "result = 'ok' GROUP BY sn HAVING count(*) > 1) x");
  expectNone("a unit done without its row",
             "SELECT count(*) FROM k7v_attempts a LEFT JOIN k7v_rows r ON r.id = a.row_id WHERE "
             "a.result = 'ok' AND r.claimed_sn IS DISTINCT FROM a.sn");
  // Each unit holds the values of the row it was given.
  for (const auto& [sn, sim] : units) {
    QByteArray dtuId, port1;
    const QString row = pg_.query(db, QStringLiteral("SELECT profile FROM k7v_rows WHERE "
                                                     "claimed_sn = '%1'")
                                          .arg(sn));
    for (const QString& l : row.split(u'\n')) {
      if (l.startsWith("dtu_id = ")) dtuId = l.mid(9).toUtf8();
      if (l.startsWith("port1 = ")) port1 = l.mid(8).toUtf8();
    }
    ++checked;
    if (sim->stateRecord() != Provisioned(dtuId, port1.toUInt())) {
      ++broken;
      qWarning("%s does not hold its row (%s)", qPrintable(sn), dtuId.constData());
    }
  }
  // The export reads back: every line whole, one ok line per unit.
  QCOMPARE(Ledger(db, {"export", "all.csv"}).status, 0);
  const CsvText csv = ParseCsv(ReadFile("all.csv").toStdString());
  int ok = 0;
  ++checked;
  for (const CsvRecord& r : csv.records) ok += r.cells.size() == 12 && r.cells[8] == "ok";
  if (!csv.problems.empty() || ok != int(units.size())) {
    ++broken;
    qWarning("the export: %zu problem(s), %d ok line(s)", csv.problems.size(), ok);
  }
  qInfo("seed %u, %d trial(s): %d invariants checked, %d broken", seed, trials, checked, broken);
  QCOMPARE(broken, 0);
}

QTEST_GUILESS_MAIN(TestLedger)
#include "test_ledger.moc"
