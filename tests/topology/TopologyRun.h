#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace sdx::fixture {

// The deployment of scripts/pg-topology (PostgreSQL primary with demo data, its hot standby,
// application servers on the standby, HAProxy in front), started in a folder of the build
// and stopped by the destructor. Every step goes through the script.
class TopologyRun {
public:
    // Starts `servers` standby servers over the demo data of `demoOptions` (sdx-demodata's
    // options), with the script's further start options (such as --workers). started()
    // tells whether it came up; error() why not.
    TopologyRun(const QString& folder, int servers, const QStringList& demoOptions,
                const QStringList& startOptions = {});
    ~TopologyRun();
    TopologyRun(const TopologyRun&) = delete;
    TopologyRun& operator=(const TopologyRun&) = delete;

    bool started() const { return started_; }
    const QString& error() const { return error_; }

    quint16 primaryPort() const { return port("SDX_TOPO_PRIMARY_PORT"); }
    quint16 standbyPort() const { return port("SDX_TOPO_STANDBY_PORT"); }
    quint16 balancerPort() const { return port("SDX_TOPO_BALANCER_PORT"); }
    quint16 primaryBalancerPort() const { return port("SDX_TOPO_PRIMARY_BALANCER_PORT"); }
    quint16 primaryServerPort() const { return port("SDX_TOPO_PRIMARY_SERVER_PORT"); }
    int servers() const { return servers_; }
    // The port of standby server `index` (1..servers()).
    quint16 serverPort(int index) const;
    // The host's settings file, pointing at HAProxy.
    QString hostIni() const { return settings_.value(QStringLiteral("SDX_TOPO_INI")); }
    // The log of standby server `index` (1..servers()), and of the primary's server.
    QString serverLog(int index) const;
    QString primaryServerLog() const;
    // The process ids of standby server `index` and of the standby's postmaster; 0 if none.
    qint64 serverPid(int index) const;
    qint64 standbyPid() const;

    // Stops standby server `index` (SIGTERM, or SIGKILL with kill), starts it again, waits
    // until HAProxy sees exactly the running servers. Each returns the script's success.
    bool stopServer(int index, bool kill = false);
    bool startServer(int index);
    bool waitBalancer();

    // The health (agent-check) port of standby server `index`, and of the primary's server.
    quint16 healthPort(int index) const;
    quint16 primaryHealthPort() const { return port("SDX_TOPO_PRIMARY_HEALTH_PORT"); }
    // The standby's PostgreSQL stopped (fast) and started again; its replay paused and
    // resumed. Each returns the script's success.
    bool stopStandby();
    bool startStandby();
    bool pauseReplay();
    bool resumeReplay();
    // HAProxy's state of a server of the standby's backend ("server-2", "primary-server"):
    // "UP", "DOWN", "DRAIN", "MAINT"...; empty when it cannot be read.
    QString balancerState(const QString& server) const;

private:
    bool script(const QStringList& arguments, QString* out = nullptr);
    quint16 port(const char* name) const;

    QString folder_;
    int servers_ = 0;
    bool started_ = false;
    QString error_;
    QMap<QString, QString> settings_;
};

} // namespace sdx::fixture
