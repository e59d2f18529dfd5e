#pragma once
// A small DNS client for backend discovery: one TXT question to one resolver over UDP.
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform::dns {

enum RecordType : std::uint16_t { A = 1, MX = 15, TXT = 16, AAAA = 28, SRV = 33 };

struct Answer {
    std::uint16_t type = 0;  // a RecordType or any other DNS type number
    // TXT only: each character-string "key=value", split at "=" with empty pieces dropped, as
    // key -> value in the record's order. Strings that do not split into exactly a key and a
    // value are left out; a repeated key keeps its first place and takes the later value.
    std::vector<std::pair<std::string, std::string>> txt;
};

struct Result {
    std::vector<Answer> answers;  // the answer section, in order
    std::string error;            // empty on success; a reason for failures and time-outs
    bool ok() const { return error.empty(); }
};

// Asks the resolver at an IPv4 address and UDP port for the TXT records of name, recursion
// desired, and blocks until the reply or the time-out. Never throws.
Result queryTxt(const std::string& resolverIPv4, int port, const std::string& name,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Reads the answer section of a raw DNS reply (exposed for tests); error set when malformed.
Result parseReply(const unsigned char* reply, std::size_t length);

}  // namespace platform::dns
