#include "tests/common/ftp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/common/server_process.h"

namespace testutil {

namespace {

// Reads "PORT n" from the server's stdout, waiting at most 20 s for it to start.
int ReadPort(int fd)
{
    std::string text;
    while (text.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) throw std::runtime_error("FTP test server did not start");
        char buf[128];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) throw std::runtime_error("FTP test server exited at start (is python3-pyftpdlib installed?)");
        text.append(buf, static_cast<std::size_t>(n));
    }
    int port = 0;
    if (std::sscanf(text.c_str(), "PORT %d", &port) != 1 || port <= 0)
        throw std::runtime_error("FTP test server said: " + text);
    return port;
}

}  // namespace

FtpServer::FtpServer() : FtpServer(Options{}) {}

FtpServer::FtpServer(const Options& options) : options_(options)
{
    Start();
}

void FtpServer::Start()
{
    std::vector<std::string> args = {"/usr/bin/python3", KESTRUNE_FTP_SERVER_SCRIPT, "--root", Root()};
    if (!options_.User.empty()) args.insert(args.end(), {"--user", options_.User, "--password", options_.Password});
    if (options_.Anonymous) args.push_back("--anonymous");
    if (options_.ShortDownloads) args.push_back("--short-downloads");
    if (options_.NoSize) args.push_back("--no-size");
    if (options_.NoMfmt) args.push_back("--no-mfmt");
    if (options_.NoChmod) args.push_back("--no-chmod");
    if (options_.HideDots) args.push_back("--hide-dots");
    if (options_.IgnoreChmod) args.push_back("--ignore-chmod");
    if (options_.MdtmSkew != 0) args.insert(args.end(), {"--mdtm-skew", std::to_string(options_.MdtmSkew)});
    if (options_.MaxConnections != 0)
        args.insert(args.end(), {"--max-connections", std::to_string(options_.MaxConnections)});
    if (options_.Ipv6) args.push_back("--ipv6");
    if (!options_.TlsCert.empty())
        args.insert(args.end(), {"--tls-cert", options_.TlsCert, "--tls-key", options_.TlsKey});
    if (!options_.DataTlsCert.empty())
        args.insert(args.end(), {"--data-tls-cert", options_.DataTlsCert, "--data-tls-key", options_.DataTlsKey});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdinFd_ = in[1];
    try {
        port_ = ReadPort(out[0]);
    } catch (...) {
        ::close(out[0]);
        Stop();
        throw;
    }
    ::close(out[0]);
}

FtpServer::~FtpServer()
{
    Stop();
}

void FtpServer::Stop()
{
    StopServer(pid_);
    if (stdinFd_ >= 0) ::close(stdinFd_);
    stdinFd_ = -1;
}

std::string FtpServer::Location(const std::string& path) const
{
    std::string credentials = options_.User.empty() ? "" : options_.User + ":" + options_.Password + "@";
    return (options_.TlsCert.empty() ? "ftp://" : "ftps://") + credentials + (options_.Ipv6 ? "[::1]:" : "127.0.0.1:") +
           std::to_string(port_) + path;
}

// --- vsftpd ---------------------------------------------------------------------------------

namespace {

constexpr const char* kVsftpd = "/usr/sbin/vsftpd";

std::string VsftpdTlsConfig(const std::string& cert, const std::string& key)
{
    if (cert.empty()) return {};
    return "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
           "require_ssl_reuse=YES\nssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\nrsa_cert_file=" +
           cert + "\nrsa_private_key_file=" + key + "\n";
}

std::string VsftpdConfig(const std::string& root, int port, const std::string& log)
{
    return "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port) +
           "\nbackground=NO\nanonymous_enable=YES\nno_anon_password=YES\nanon_root=" + root +
           "\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
           "anon_other_write_enable=YES\nanon_world_readable_only=NO\nanon_umask=022\n"
           "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\npasv_enable=YES\npasv_address=127.0.0.1\n"
           "mdtm_write=YES\nxferlog_enable=NO\nvsftpd_log_file=" +
           log + "\n";
}

}  // namespace

bool VsftpdServer::Usable(std::string& why)
{
    if (::access(kVsftpd, X_OK) != 0)
        why = "vsftpd is not installed (scripts/setup.sh installs it)";
    else if (::geteuid() != 0)
        why = "vsftpd needs root to switch to its user";
    else if (::getpwnam("ftp") == nullptr)
        why = "there is no \"ftp\" user for vsftpd";
    else
        return true;
    return false;
}

VsftpdServer::VsftpdServer(const std::string& tlsCert, const std::string& tlsKey)
    : VsftpdServer(Options{tlsCert, tlsKey, false, "", ""})
{
}

VsftpdServer::VsftpdServer(const Options& options) : tls_(!options.TlsCert.empty())
{
    ::chmod(Root().c_str(), 0755);
    MakeDirs(Root() + "/www");
    port_ = FreeLoopbackPort();
    const std::string config = state_ / "vsftpd.conf", log = state_ / "vsftpd.log";
    WriteFile(config, VsftpdConfig(options.WholeSystem ? "/" : Root(), port_, log) +
                          VsftpdTlsConfig(options.TlsCert, options.TlsKey) + options.Config);
    GiveToServer();
    pid_ = StartServer(
        {kVsftpd, config}, log, [this] { return Accepts(port_); }, options.Zone);
}

VsftpdServer::~VsftpdServer()
{
    StopServer(pid_);
}

std::string VsftpdServer::Location(const std::string& path) const
{
    return (tls_ ? "ftps://127.0.0.1:" : "ftp://127.0.0.1:") + std::to_string(port_) + path;
}

void VsftpdServer::GiveToServer() const
{
    GiveToServer(Root() + "/www");
}

void VsftpdServer::GiveToServer(const std::string& folder)
{
    const passwd* ftp = ::getpwnam("ftp");
    if (!ftp) return;
    ::lchown(folder.c_str(), ftp->pw_uid, ftp->pw_gid);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        ::lchown(entry.path().c_str(), ftp->pw_uid, ftp->pw_gid);
}

// --- proftpd --------------------------------------------------------------------------------

namespace {

// Where scripts/setup.sh unpacks Debian's proftpd-core (its package conflicts with vsftpd's),
// or an installed one.
std::string ProftpdPrefix()
{
    for (const char* prefix : {"/opt/kestrune-test/proftpd/usr", "/usr"})
        if (::access((std::string(prefix) + "/sbin/proftpd").c_str(), X_OK) == 0) return prefix;
    return {};
}
// The SHA-512 crypt of "secret": openssl passwd -6 -salt kestrunetest secret
constexpr const char* kProftpdSecret =
    "$6$kestrunetest$udfNUTYjLM4PgGWsv3RJ7pjdOrlVGVAax5/PY3UpFyReN6ZS1uIw9jGdEYV.jnhkDuV/ereNT0FaQHRWkLasm1";

// Only what the tests need: no system logins, no look-ups, the state in `state`.
std::string ProftpdConfig(const std::string& state, int port, const std::string& user, const std::string& group,
                          bool confined)
{
    return "ServerType standalone\nDefaultServer on\nServerName \"kestrune test\"\nPort " + std::to_string(port) +
           "\nDefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\nUser " + user + "\nGroup " + group +
           "\nPidFile " + state + "/pid\nScoreboardFile " + state + "/scoreboard\nDelayTable none\nSystemLog " + state +
           "/log\nTransferLog none\nWtmpLog off\nUseReverseDNS off\nRequireValidShell off\n" +
           "AuthOrder mod_auth_file.c\nAuthUserFile " + state + "/passwd\nAuthGroupFile " + state + "/group\n" +
           (::geteuid() == 0 ? "RootLogin on\n" : "") + (confined ? "DefaultRoot ~\n" : "") +
           "AllowOverwrite on\nUmask 022\nMaxInstances 64\nTimesGMT on\nControlsEngine off\n"
           "ModulePath " +
           ProftpdPrefix() + "/lib/proftpd\nLoadModule mod_digest.c\n";
}

// True once the server at the loopback `port` greets a connection with "220": proftpd listens
// before it serves, and may not yet take the connection that follows.
bool Greets(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char reply[4] = {};
    pollfd p{fd, POLLIN, 0};
    const bool greeted = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                         ::poll(&p, 1, 2000) == 1 && ::recv(fd, reply, 3, MSG_WAITALL) == 3 &&
                         std::string(reply, 3) == "220";
    ::close(fd);
    return greeted;
}

}  // namespace

bool ProftpdServer::Usable(std::string& why)
{
    if (!ProftpdPrefix().empty()) return true;
    why = "proftpd is not there (scripts/setup.sh unpacks Debian's proftpd-core)";
    return false;
}

ProftpdServer::ProftpdServer(const std::string& serve, const std::string& config)
    : serve_(serve), confined_(::geteuid() == 0)
{
    const passwd* user = ::getpwuid(::geteuid());
    const group* own = ::getgrgid(::getegid());
    if (!user || !own) throw std::runtime_error("proftpd: the current user has no name");
    const std::string state = state_.path();
    WriteFile(state + "/passwd", std::string("tester:") + kProftpdSecret + ":" + std::to_string(::geteuid()) + ":" +
                                     std::to_string(::getegid()) + "::" + Root() + ":/bin/sh\n");
    WriteFile(state + "/group", std::string(own->gr_name) + ":x:" + std::to_string(::getegid()) + ":\n");
    ::chmod((state + "/passwd").c_str(), 0600);
    port_ = FreeLoopbackPort();
    const std::string file = state + "/proftpd.conf", log = state + "/log";
    WriteFile(file, ProftpdConfig(state, port_, user->pw_name, own->gr_name, confined_) + config);
    const std::string program = ProftpdPrefix() + "/sbin/proftpd";
    pid_ = StartServer({program, "-n", "-q", "-c", file}, log, [this] { return Greets(port_); });
}

ProftpdServer::~ProftpdServer()
{
    StopServer(pid_);
}

std::string ProftpdServer::Location(const std::string& path) const
{
    return "ftp://tester:secret@127.0.0.1:" + std::to_string(port_) + (confined_ ? path : Root() + path);
}

std::string MakeCertificate(const std::string& folder, const std::string& commonName)
{
    const std::string cert = folder + "/cert.pem", key = folder + "/key.pem", print = folder + "/fingerprint";
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + commonName +
                                " -keyout " + key + " -out " + cert + " >/dev/null 2>&1 && openssl x509 -noout " +
                                "-fingerprint -sha256 -in " + cert + " >" + print;
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    ::chmod(key.c_str(), 0644);  // read by the servers, whatever user they run as
    std::string text = ReadFile(print), hex;
    for (char c : text.substr(text.find('=') + 1))
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "sha256:" + hex;
}

bool Accepts(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

int FreeLoopbackPort()
{
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ::bind(probe, reinterpret_cast<sockaddr*>(&addr), len);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(probe);
    return ntohs(addr.sin_port);
}

}  // namespace testutil
