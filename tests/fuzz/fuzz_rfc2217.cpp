// libFuzzer target: whatever an RFC 2217 server may send, in whatever
// pieces, against the client's protocol. The client must neither crash nor
// hang, nor hand out more serial data than the server sent, nor answer
// without bound.
#include "rfc2217client.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Rfc2217Client client;
    client.start();
    qsizetype delivered = 0;
    // The first byte chooses where the input is cut in two, as a socket may.
    const size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    const auto *bytes = reinterpret_cast<const char *>(data);
    client.receive(bytes, qsizetype(cut));
    if (client.negotiated())
        client.requestSettings(true, false);
    client.receive(bytes + cut, qsizetype(size - cut));
    client.setDataTerminalReady(true);
    delivered += client.takeData().size();
    const qsizetype answered = client.takeOutgoing().size();

    // Data only ever shrinks on the way in (IAC IAC is one 0xFF), and each
    // received byte calls for a few bytes of answer at most.
    if (delivered > qsizetype(size))
        std::abort();
    if (answered > 64 + 8 * qsizetype(size))
        std::abort();
    (void)client.refusedSetting();
    return 0;
}
