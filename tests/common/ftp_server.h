// A real FTP server for tests: Debian's pyftpdlib (run with /usr/bin/python3) on 127.0.0.1
// at a free port, serving a fresh temporary folder. It stops when the object goes.
//
//   testutil::FtpServer server;                 // user "tester", password "secret"
//   testutil::WriteFile(server.Root() + "/a.txt", "hello");
//   std::string where = server.Location("/a");  // "ftp://tester:secret@127.0.0.1:PORT/a"
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/common/temp_tree.h"

namespace testutil {

class FtpServer {
public:
    struct Options {
        std::string User = "tester";  // empty: no named user
        std::string Password = "secret";
        bool Anonymous = false;       // also accept the "anonymous" login
        bool ShortDownloads = false;  // send half of every file, then report success
        bool NoSize = false;          // refuse "SIZE" as an unknown command
        bool NoMfmt = false;          // refuse "MFMT" as an unknown command
        bool NoChmod = false;         // refuse "SITE CHMOD" as an unknown command
        bool HideDots = false;        // no MLSD, and no listing shows names beginning with "."
        bool IgnoreChmod = false;     // "SITE CHMOD" succeeds and changes nothing
        int MdtmSkew = 0;             // no MLSD, and MDTM reads this many seconds ahead
        int MaxConnections = 0;       // "421" for a control connection beyond this many (0: 64)
        // A certificate and key (PEM files): the server insists on explicit TLS, and Location
        // gives "ftps://" locations.
        std::string TlsCert, TlsKey;
        // Another certificate and key that data connections present instead.
        std::string DataTlsCert, DataTlsKey;
        bool Ipv6 = false;  // listen on ::1; Location gives "[::1]"
        std::string Serve;  // a folder to serve instead of a fresh temporary one
    };

    FtpServer();
    explicit FtpServer(const Options& options);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // The folder the server serves as "/".
    const std::string& Root() const { return options_.Serve.empty() ? root_.path() : options_.Serve; }
    int Port() const { return port_; }
    const std::string& User() const { return options_.User; }
    const std::string& Password() const { return options_.Password; }
    // An FTP location for `path` (which starts with "/" or is empty), logging in as the
    // named user when there is one, anonymously otherwise.
    std::string Location(const std::string& path = "") const;

private:
    void Start();
    void Stop();

    Options options_;
    TempDir root_;
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int port_ = 0;
};

// A second real server: Debian's vsftpd on 127.0.0.1 at a free port, run by the test as a
// child in the foreground with its own configuration in a temporary folder. It knows LIST
// but not MLSD or MFMT, and sets times with the two-argument MDTM. Login is anonymous
// without a password; writes are allowed below Root() + "/www" (vsftpd refuses a writable
// served root). It switches to the system's "ftp" user, so it needs root: Usable() says
// whether it can run here.
class VsftpdServer {
public:
    struct Options {
        // With a certificate and key, the server insists on explicit TLS (and reused sessions
        // on data connections), and Location gives "ftps://" locations.
        std::string TlsCert, TlsKey;
        // Serve the whole file system ("/", which the server's user cannot write) instead of
        // Root(): locations then name absolute paths, and the test hands the folders it wants
        // written to the server's user (GiveToServer).
        bool WholeSystem = false;
        std::string Config;  // more configuration lines, e.g. "use_localtime=YES\n"
        std::string Zone;    // the server's TZ, e.g. "XYZ-3" for three hours east of UTC
    };
    explicit VsftpdServer(const std::string& tlsCert = "", const std::string& tlsKey = "");
    explicit VsftpdServer(const Options& options);
    ~VsftpdServer();
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    static bool Usable(std::string& why);
    const std::string& Root() const { return root_.path(); }
    int Port() const { return port_; }
    std::string Location(const std::string& path = "") const;
    // Hands every entry below Root() + "/www" (or `folder`) to the server's user, so that it
    // may replace and delete what the test made there.
    void GiveToServer() const;
    static void GiveToServer(const std::string& folder);

private:
    TempDir root_;
    TempDir state_;  // configuration and log
    pid_t pid_ = -1;
    int port_ = 0;
    bool tls_ = false;
};

// A third real server: Debian's proftpd (proftpd-core, unpacked by scripts/setup.sh) on
// 127.0.0.1 at a free port, run by the test as a child in the foreground as the current user,
// with its own configuration and login file in a temporary folder. The login "tester" (password "secret") is the
// current user, confined to the served folder where the run may confine it (as root); otherwise it sees the whole
// system as that user, and Location names absolute paths. It lists with MLSD (UNIX.mode and perm), sets times with MFMT
// and permission bits with SITE CHMOD, and hashes with HASH.
class ProftpdServer {
public:
    // `serve`: a folder to serve (empty: Root()); `config`: more configuration lines, e.g.
    // "<Limit RETR>\n  DenyAll\n</Limit>\n".
    explicit ProftpdServer(const std::string& serve = "", const std::string& config = "");
    ~ProftpdServer();
    ProftpdServer(const ProftpdServer&) = delete;
    ProftpdServer& operator=(const ProftpdServer&) = delete;

    static bool Usable(std::string& why);
    // The folder the login's paths start at.
    const std::string& Root() const { return serve_.empty() ? root_.path() : serve_; }
    int Port() const { return port_; }
    // A location for `path` below Root() (which starts with "/" or is empty).
    std::string Location(const std::string& path = "") const;

private:
    TempDir root_;
    TempDir state_;  // configuration, login file, log
    std::string serve_;
    bool confined_ = false;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A loopback port that nothing listens on: bound once to learn a free one, then closed.
int FreeLoopbackPort();
// True when a server accepts connections on the loopback `port` (a started server is ready).
bool Accepts(int port);

// A self-signed certificate for `commonName` made with the openssl tool: cert.pem and key.pem
// in `folder`. Returns the certificate's SHA-256 fingerprint as "sha256:" + lower-case hex.
std::string MakeCertificate(const std::string& folder, const std::string& commonName);

}  // namespace testutil
