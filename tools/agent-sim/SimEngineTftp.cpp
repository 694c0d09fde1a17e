/*
 * Plays the device side of a TFTP upload for simulated agents. OnTftpDatagram finds the agent by
 * destination address and applies its scripted faults: silence, an error at a chosen block, a
 * dropped or randomly lost ACK. It then drives one Transfer per agent IP through that transfer's
 * TftpReceiver. Every reply goes into outbox_ through SendTftp, and ACKs for accepted blocks pass
 * through SendTftpAck so the loss settings apply. A write request is taken only while armed_until
 * lies ahead; a finished image is recorded, disarms the agent and schedules its reboot.
 */
#include "SimEngine.h"

#include "ReportText.h"

#include "protocol/wire/ByteOrder.h"
#include "protocol/wire/Ipv4Text.h"

namespace kestrel::sim {

// Datagrams on the TFTP port: the firmware writes a trigger allows.

void SimEngine::SendTftp(const Agent& a, uint32_t to, uint16_t port, std::vector<uint8_t> bytes) {
    outbox_.push_back({Channel::Tftp, a.s.ip, to, port, std::move(bytes), false});
}

void SimEngine::SendTftpAck(const Agent& a, Transfer& t, std::vector<uint8_t> ack, uint16_t block) {
    // The drop happens once per transfer. With tftp_drop_ack 3, the first ACK for block 3 is
    // swallowed and the ACK for the client's retransmit goes out.
    if (a.s.tftp_drop_ack == block && !t.ack_dropped) {
        t.ack_dropped = true;
        Say("TFTP " + FormatIpv4(a.s.ip) + " ack-dropped block=" + std::to_string(block));
        return;
    }
    if (a.s.tftp_loss > 0) {
        // A small LCG: the same agent loses the same ACKs in every run.
        t.loss_draw = t.loss_draw * 1664525u + 1013904223u;
        // The upper 16 bits taken mod 100 give 0 to 99, so tftp_loss 20 loses roughly one ACK in
        // five.
        if ((t.loss_draw >> 16) % 100 < static_cast<uint32_t>(a.s.tftp_loss)) {
            Say("TFTP " + FormatIpv4(a.s.ip) + " ack-lost block=" + std::to_string(block));
            return;
        }
    }
    SendTftp(a, t.client, t.client_port, std::move(ack));
}

void SimEngine::OnTftpDatagram(std::span<const uint8_t> bytes, uint32_t src, uint16_t src_port,
                               uint32_t dst, Millis now) {
    Agent* a = FindByIp(dst);
    if (!a)
        return;
    const std::string who = "TFTP " + FormatIpv4(a->s.ip);
    if (!a->Answers(now)) {
        Say(who + " ignored reason=silent");
        return;
    }
    const ByteReader in(bytes);
    // The fields are optional; a datagram too short for an opcode matches no branch below and is
    // ignored.
    const auto opcode = in.U16(0);
    const auto block = in.U16(2);
    const int silent_at = a->s.tftp_silent_at;
    // silent_at 0 ignores every WRQ, and a negative value turns this off. silent_at 4 passes
    // blocks 1 to 3 and ignores block 4 and later, retransmits included.
    if (silent_at >= 0 &&
        ((opcode == kTftpWrq && silent_at == 0) ||
         (opcode == kTftpData && block && *block >= silent_at && silent_at > 0))) {
        Say(who +
            " ignored reason=silent-at block=" + std::to_string(opcode == kTftpWrq ? 0 : *block));
        return;
    }
    if (opcode == kTftpWrq) {
        const auto wrq = ParseWriteRequest(bytes);
        if (!wrq) {
            SendTftp(*a, src, src_port, TftpErrorPacket(4, "Illegal TFTP operation"));
            Say(who + " error reason=bad-request");
            return;
        }
        // This is checked before the arming test, so the same client's retried WRQ reaches its
        // existing transfer. When the receiver has no answer, the request falls through and can
        // start a new transfer.
        auto t = transfers_.find(a->s.ip);
        if (t != transfers_.end() && t->second.client == src) {
            if (auto ack = t->second.receiver.OnRepeatedRequest()) {
                t->second.last_activity = now;
                SendTftp(*a, src, src_port, std::move(*ack));
                Say(who + " wrq repeated");
                return;
            }
        }
        // armed_until is a time, and it is set to 0 once an image is stored.
        if (now >= a->rt.armed_until) {
            SendTftp(*a, src, src_port, TftpErrorPacket(2, "Upgrade not triggered"));
            Say(who + " error reason=not-triggered");
            return;
        }
        if (wrq->mode != "octet") {
            SendTftp(*a, src, src_port, TftpErrorPacket(0, "Only octet mode is supported"));
            Say(who + " error reason=mode");
            return;
        }
        // There is one transfer per agent IP, so a new request replaces any earlier one from any
        // client.
        transfers_.erase(a->s.ip);
        Say(who + " wrq from=" + Endpoint(src, src_port) + " name=" + OneLine(wrq->file_name));
        // tftp_error_at 0 refuses the request itself, after all other checks pass, and no transfer
        // is kept.
        if (a->s.tftp_error_at == 0) {
            SendTftp(*a, src, src_port, TftpErrorPacket(0, a->s.tftp_error_text));
            Say(who + " error-sent block=0");
            return;
        }
        auto [added, _] =
            transfers_.emplace(a->s.ip, Transfer{.client = src,
                                                 .client_port = src_port,
                                                 .last_activity = now,
                                                 .receiver = TftpReceiver(wrq->file_name),
                                                 .ack_dropped = false,
                                                 .loss_draw = a->s.ip});
        // The ACK for block 0 is also subject to the agent's drop and loss settings.
        SendTftpAck(*a, added->second, TftpAck(0), 0);
        return;
    }
    if (opcode == kTftpData) {
        auto t = transfers_.find(a->s.ip);
        // Only the source address is matched here, not the port.
        if (t == transfers_.end() || t->second.client != src) {
            SendTftp(*a, src, src_port, TftpErrorPacket(5, "Unknown transfer ID"));
            Say(who + " error reason=no-transfer");
            return;
        }
        Transfer& tr = t->second;
        // The error fires only on the next expected block; the uint16_t cast wraps, so after
        // LastBlock 65535 block 0 is next. With tftp_error_at 5 and LastBlock 4, block 5 gets the
        // error and ends the transfer, while a resent block 4 does not.
        if (block && a->s.tftp_error_at == *block && !tr.receiver.Complete() &&
            *block == static_cast<uint16_t>(tr.receiver.LastBlock() + 1)) {
            SendTftp(*a, src, src_port, TftpErrorPacket(0, a->s.tftp_error_text));
            Say(who + " error-sent block=" + std::to_string(*block));
            transfers_.erase(t);
            return;
        }
        // Remembered so that a repeated final block after completion does not store the image a
        // second time.
        const bool was_complete = tr.receiver.Complete();
        auto answer = tr.receiver.OnData(bytes);
        tr.last_activity = now;
        // An answer given after the receiver failed is sent directly, bypassing loss; ACKs carry
        // LastBlock as their block number.
        if (answer && !tr.receiver.Failed())
            SendTftpAck(*a, tr, std::move(*answer), tr.receiver.LastBlock());
        else if (answer)
            SendTftp(*a, src, src_port, std::move(*answer));
        if (tr.receiver.Failed()) {
            Say(who + " error reason=too-large");
            transfers_.erase(t);
            return;
        }
        if (tr.receiver.Complete() && !was_complete) {
            const auto& image = tr.receiver.Image();
            a->rt.images.push_back({tr.receiver.FileName(), image.size(), Fnv1a64(image)});
            // Disarming makes a later WRQ answer "not triggered" until the agent is armed again.
            a->rt.armed_until = 0;
            a->rt.reboot_at = now + options_.reboot_delay_ms;
            Say(who + " stored size=" + std::to_string(image.size()) +
                " blocks=" + std::to_string(tr.receiver.LastBlock()) +
                " fnv1a=" + HexWord(Fnv1a64(image)) + " name=" + OneLine(tr.receiver.FileName()));
        }
        return;
    }
    // Read requests are refused with code 4; this simulator only accepts uploads.
    if (opcode == kTftpRrq) {
        SendTftp(*a, src, src_port, TftpErrorPacket(4, "Illegal TFTP operation"));
        Say(who + " error reason=read-request");
    }
    // ACKs and ERRORs from the client, and anything else: nothing to do.
}

} // namespace kestrel::sim
