// A server study's connection is encrypted whenever the server offers TLS, and
// a connection text that demands it is refused, saying why, by a server that
// does not.

#include "engine/enginefixture.h"

#include <QUrl>
#include <QUrlQuery>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace morvane;
using namespace morvane::engine;

namespace {

QString withOptions(const QString& text, const QList<std::pair<QString, QString>>& options) {
    QUrl url(text);
    QUrlQuery query(url);
    for (const auto& [key, value] : options)
        query.addQueryItem(key, value);
    url.setQuery(query);
    return url.toString();
}

// Whether the server sees the connection named so as encrypted: "true",
// "false", or empty when there is no such connection.
QString encryptedAs(const QString& applicationName) {
    return test::serverValue(QStringLiteral("SELECT s.ssl::text FROM pg_stat_ssl s JOIN "
                                            "pg_stat_activity a USING (pid) WHERE "
                                            "a.application_name = $1"),
                             applicationName);
}

TEST_F(EngineTest, TheProgramsConnectionsAreEncryptedWhenTheServerOffersIt) {
    create()->close();
    const QString tag = QStringLiteral("tls_probe_%1_").arg(::getpid());
    // Without a word about TLS the program asks for it; with sslmode=require
    // it insists on it.
    const QList<std::pair<QString, QList<std::pair<QString, QString>>>> cases = {
        {QStringLiteral("default"), {}},
        {QStringLiteral("require"), {{QStringLiteral("sslmode"), QStringLiteral("require")}}},
    };
    for (const auto& [label, options] : cases) {
        auto opts = options;
        opts.append({QStringLiteral("application_name"), tag + label});
        auto db = Workspace().openDatabase(withOptions(location(), opts));
        EXPECT_EQ(encryptedAs(tag + label), QStringLiteral("true")) << label.toStdString();
        db->createTable(QStringLiteral("t") + label, {{QStringLiteral("a"), Text, 5}});
        EXPECT_TRUE(db->tableDefs().size() > 0);
    }
}

// A server that answers the request for TLS with "no", as one without TLS does.
class ServerWithoutTls {
public:
    ServerWithoutTls() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(socket_, 1);
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            const int client = ::accept(socket_, nullptr, nullptr);
            if (client < 0)
                return;
            char request[8];
            if (::recv(client, request, sizeof request, MSG_WAITALL) == sizeof request)
                (void)::send(client, "N", 1, 0);
            // libpq closes its side once it has the answer.
            char rest[64];
            while (::recv(client, rest, sizeof rest, 0) > 0) {
            }
            ::close(client);
        });
    }
    ~ServerWithoutTls() {
        ::shutdown(socket_, SHUT_RDWR);
        thread_.join();
        ::close(socket_);
    }
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(ServerTls, ATextThatDemandsTlsIsRefusedByAServerWithoutIt) {
    ServerWithoutTls server;
    const QString text = QStringLiteral("postgresql://someone@127.0.0.1:%1/db?study=s&sslmode="
                                        "require&connect_timeout=10")
                             .arg(server.port());
    try {
        Workspace().openDatabase(text);
        ADD_FAILURE() << "opened without TLS";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::NotADatabase);
        for (const QString& named :
             {QStringLiteral("加密"), QStringLiteral("sslmode=require"), QStringLiteral("SSL")})
            EXPECT_TRUE(e.message().contains(named)) << e.message().toStdString();
    }
}

} // namespace
