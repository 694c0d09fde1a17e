-- Wireshark dissector for the Kestrel Utility's protocol: the 40-byte header
-- and its TLV fields on the utility's UDP ports (base port 5010 and the six
-- after it, changeable in the preferences), traps, the upgrade trigger and
-- its reply, and the firmware upload's TFTP on the client port 64517.
--
-- A malformed packet shows as expert information; nothing here may raise a
-- Lua error, so every read is checked against the bytes that are there.

local HEADER_LEN = 40
local TFTP_CLIENT_PORT = 64517
local TFTP_SERVER_PORT = 69

local kestrel = Proto("kestrel", "Kestrel Utility Protocol")
local kestrel_tftp = Proto("kestrel_tftp", "Kestrel Firmware Upload (TFTP)")

local commands = {
    [1] = "Discovery", [2] = "Discovery reply", [3] = "Set", [4] = "Set reply",
    [5] = "Poll", [6] = "Poll reply", [7] = "Unicast set", [8] = "Unicast set reply",
    [9] = "Trap", [10] = "Upgrade trigger", [11] = "Upgrade trigger reply",
    [12] = "Loader reply",
}
local statuses = {
    [0] = "OK", [1] = "Protocol version error", [2] = "Password error",
    [3] = "Command error", [4] = "Parameter error", [5] = "ACL error",
    [6] = "DHCP refresh fail",
}
local tlv_types = {
    [1] = "Product name", [2] = "System name", [3] = "Location", [4] = "IP address",
    [5] = "Subnet mask", [6] = "Gateway", [7] = "Trap IP", [8] = "New password",
    [9] = "Password", [10] = "DHCP", [21] = "Raw word", [22] = "Group interval",
    [129] = "Field mask",
}
local TEXT = { [1] = true, [2] = true, [3] = true, [8] = true, [9] = true }
local ADDRESS = { [4] = true, [5] = true, [6] = true, [7] = true }
-- What the utility takes of these whatever the length field says.
local FIXED = { [4] = 8, [5] = 8, [6] = 8, [7] = 8, [21] = 6, [22] = 8, [129] = 20 }

local f = {
    version = ProtoField.uint16("kestrel.version", "Protocol version"),
    sub_version = ProtoField.uint16("kestrel.sub_version", "Sub-version"),
    mac = ProtoField.ether("kestrel.mac", "MAC"),
    interface_version = ProtoField.uint16("kestrel.interface_version", "Interface version"),
    command = ProtoField.uint16("kestrel.command", "Command", base.DEC, commands),
    status = ProtoField.uint16("kestrel.status", "Status", base.DEC, statuses, 0x000F),
    utility_id = ProtoField.uint32("kestrel.utility_id", "Utility ID", base.HEX),
    sequence = ProtoField.uint16("kestrel.sequence", "Sequence"),
    reserved = ProtoField.bytes("kestrel.reserved", "Reserved"),
    tlv = ProtoField.none("kestrel.tlv", "Field"),
    tlv_type = ProtoField.uint16("kestrel.tlv.type", "Type", base.DEC, tlv_types),
    tlv_length = ProtoField.uint16("kestrel.tlv.length", "Length"),
    tlv_text = ProtoField.string("kestrel.tlv.text", "Text"),
    tlv_ipv4 = ProtoField.ipv4("kestrel.tlv.ipv4", "Address"),
    tlv_dhcp = ProtoField.uint16("kestrel.tlv.dhcp", "DHCP", base.DEC,
        { [0] = "Disabled", [1] = "Enabled" }),
    tlv_raw_word = ProtoField.bytes("kestrel.tlv.raw_word", "Raw word"),
    tlv_group_interval = ProtoField.int32("kestrel.tlv.group_interval", "Group interval"),
    tlv_field_mask = ProtoField.uint32("kestrel.tlv.field_mask", "Field mask word", base.HEX),
    tlv_value = ProtoField.bytes("kestrel.tlv.value", "Value"),
    trap_ip = ProtoField.ipv4("kestrel.trap.ip", "Agent address"),
    trap_text = ProtoField.string("kestrel.trap.text", "Event"),
}
kestrel.fields = f

local e = {
    short = ProtoExpert.new("kestrel.short_header", "Header shorter than 40 bytes",
        expert.group.MALFORMED, expert.severity.ERROR),
    tlv_short = ProtoExpert.new("kestrel.tlv.truncated", "Field runs past the end of the packet",
        expert.group.MALFORMED, expert.severity.ERROR),
    tlv_bad_length = ProtoExpert.new("kestrel.tlv.bad_length", "Field length below 4",
        expert.group.MALFORMED, expert.severity.ERROR),
    tlv_unknown = ProtoExpert.new("kestrel.tlv.unknown", "Unknown field type: the utility reads no further",
        expert.group.UNDECODED, expert.severity.WARN),
    tlv_length_ignored = ProtoExpert.new("kestrel.tlv.length_ignored",
        "Length differs from the type's size, which the utility takes",
        expert.group.PROTOCOL, expert.severity.WARN),
    status_error = ProtoExpert.new("kestrel.status.error", "Agent reports an error",
        expert.group.RESPONSE_CODE, expert.severity.NOTE),
}
kestrel.experts = { e.short, e.tlv_short, e.tlv_bad_length, e.tlv_unknown,
    e.tlv_length_ignored, e.status_error }

kestrel.prefs.base_port = Pref.uint("Base port", 5010,
    "The base port of define.ecf: the utility uses it and the six ports after it")

-- The agents' 8-bit text, for a label: Latin-1 as UTF-8, controls as '.'.
local function latin1(range)
    local out = {}
    local bytes = range:bytes()
    for i = 0, bytes:len() - 1 do
        local b = bytes:get_index(i)
        if b < 0x20 or (b >= 0x7f and b < 0xa0) then
            out[#out + 1] = "."
        elseif b < 0x80 then
            out[#out + 1] = string.char(b)
        else
            out[#out + 1] = string.char(0xc0 + math.floor(b / 64), 0x80 + b % 64)
        end
    end
    return table.concat(out)
end

local function add_tlvs(tvb, tree, pinfo, offset, interface_version)
    local size = tvb:len()
    while offset < size do
        if size - offset < 4 then
            tree:add_proto_expert_info(e.tlv_short)
            return
        end
        local t = tvb(offset, 2):uint()
        local length = tvb(offset + 2, 2):uint()
        local name = tlv_types[t] or ("Type " .. t)
        local take = FIXED[t] or length
        if t == 10 then
            take = (length == 5 or length == 6) and length or (interface_version == 1 and 5 or 6)
        end
        local available = math.min(take, size - offset)
        local item = tree:add(f.tlv, tvb(offset, math.max(available, 4)))
        item:set_text(name)
        item:add(f.tlv_type, tvb(offset, 2))
        local length_item = item:add(f.tlv_length, tvb(offset + 2, 2))
        if not tlv_types[t] then
            item:add_proto_expert_info(e.tlv_unknown)
            if size - offset > 4 then
                item:add(f.tlv_value, tvb(offset + 4, size - offset - 4))
            end
            return
        end
        if take < 4 then
            length_item:add_proto_expert_info(e.tlv_bad_length)
            return
        end
        if FIXED[t] and length ~= take or t == 10 and length ~= take then
            length_item:add_proto_expert_info(e.tlv_length_ignored)
        end
        if take > size - offset then
            item:add_proto_expert_info(e.tlv_short)
            return
        end
        local value_len = take - 4
        local value = value_len > 0 and tvb(offset + 4, value_len) or nil
        if TEXT[t] then
            if value then
                item:add_packet_field(f.tlv_text, value, ENC_ISO_8859_1)
                item:append_text(": " .. latin1(value))
            else
                item:append_text(": (empty)")
            end
        elseif ADDRESS[t] then
            item:add(f.tlv_ipv4, tvb(offset + 4, 4))
            item:append_text(": " .. tostring(tvb(offset + 4, 4):ipv4()))
        elseif t == 10 then
            item:add(f.tlv_dhcp, value)
            item:append_text(": " .. value:uint())
        elseif t == 21 then
            item:add(f.tlv_raw_word, value)
        elseif t == 22 then
            item:add(f.tlv_group_interval, value)
            item:append_text(": " .. value:int())
        elseif t == 129 then
            for w = 0, 3 do
                item:add(f.tlv_field_mask, tvb(offset + 4 + 4 * w, 4))
            end
        end
        offset = offset + take
    end
end

local function dissect_trap(tvb, tree)
    local rest = tvb:len() - HEADER_LEN
    if rest < 4 then
        if rest > 0 then
            tree:add(f.tlv_value, tvb(HEADER_LEN, rest)):add_proto_expert_info(e.tlv_short)
        else
            tree:add_proto_expert_info(e.tlv_short)
        end
        return
    end
    tree:add(f.trap_ip, tvb(HEADER_LEN, 4))
    if rest > 4 then
        local text = tvb(HEADER_LEN + 4, rest - 4)
        local nul = 0
        while nul < text:len() and text(nul, 1):uint() ~= 0 do
            nul = nul + 1
        end
        if nul > 0 then
            tree:add_packet_field(f.trap_text, text(0, nul), ENC_ISO_8859_1)
        end
    end
end

function kestrel.dissector(tvb, pinfo, root)
    pinfo.cols.protocol = "KESTREL"
    local size = tvb:len()
    local tree = root:add(kestrel, tvb())
    if size < HEADER_LEN then
        tree:add_proto_expert_info(e.short)
        pinfo.cols.info = "Malformed: " .. size .. "-byte header"
        if size >= 14 then
            tree:add(f.command, tvb(12, 2))
        end
        return size
    end
    local command = tvb(12, 2):uint()
    local status = tvb(14, 2):uint() % 16
    local interface_version = tvb(10, 2):uint()
    tree:add(f.version, tvb(0, 2))
    tree:add(f.sub_version, tvb(2, 2))
    tree:add(f.mac, tvb(4, 6))
    tree:add(f.interface_version, tvb(10, 2))
    tree:add(f.command, tvb(12, 2))
    local status_item = tree:add(f.status, tvb(14, 2))
    tree:add(f.utility_id, tvb(16, 4))
    tree:add(f.reserved, tvb(20, 6))
    tree:add(f.sequence, tvb(26, 2))
    tree:add(f.reserved, tvb(28, 12))
    if status ~= 0 then
        status_item:add_proto_expert_info(e.status_error)
    end
    local info = commands[command] or ("Command " .. command)
    info = info .. ", MAC " .. tostring(tvb(4, 6):ether()) .. ", seq " .. tvb(26, 2):uint()
    if status ~= 0 then
        info = info .. ", status " .. (statuses[status] or status)
    end
    pinfo.cols.info = info
    if command == 9 then
        dissect_trap(tvb, tree)
    elseif command ~= 12 and size > HEADER_LEN then
        add_tlvs(tvb, tree, pinfo, HEADER_LEN, interface_version)
    end
    return size
end

-- TFTP of the firmware upload (RFC 1350: WRQ, DATA, ACK, ERROR).
local tftp_ops = { [1] = "Read request", [2] = "Write request", [3] = "Data",
    [4] = "Acknowledgement", [5] = "Error" }
local t = {
    opcode = ProtoField.uint16("kestrel_tftp.opcode", "Opcode", base.DEC, tftp_ops),
    file = ProtoField.string("kestrel_tftp.file", "File name"),
    mode = ProtoField.string("kestrel_tftp.mode", "Mode"),
    block = ProtoField.uint16("kestrel_tftp.block", "Block"),
    data = ProtoField.bytes("kestrel_tftp.data", "Data"),
    data_length = ProtoField.uint16("kestrel_tftp.data_length", "Data length"),
    error_code = ProtoField.uint16("kestrel_tftp.error_code", "Error code"),
    error_message = ProtoField.string("kestrel_tftp.error_message", "Error message"),
}
kestrel_tftp.fields = t
local te = {
    malformed = ProtoExpert.new("kestrel_tftp.malformed", "Malformed TFTP packet",
        expert.group.MALFORMED, expert.severity.ERROR),
    error = ProtoExpert.new("kestrel_tftp.error", "The agent ended the transfer",
        expert.group.RESPONSE_CODE, expert.severity.WARN),
}
kestrel_tftp.experts = { te.malformed, te.error }

-- A NUL-ended string at offset: its range without the NUL, and the offset
-- after the NUL; nil when no NUL follows.
local function stringz(tvb, offset)
    local i = offset
    while i < tvb:len() do
        if tvb(i, 1):uint() == 0 then
            return (i > offset) and tvb(offset, i - offset) or nil, i + 1
        end
        i = i + 1
    end
    return nil, nil
end

local function dissect_upload(tvb, pinfo, root)
    pinfo.cols.protocol = "KESTREL-TFTP"
    local tree = root:add(kestrel_tftp, tvb())
    local size = tvb:len()
    if size < 2 then
        tree:add_proto_expert_info(te.malformed)
        return size
    end
    local op = tvb(0, 2):uint()
    tree:add(t.opcode, tvb(0, 2))
    local name = tftp_ops[op] or ("Opcode " .. op)
    if op == 1 or op == 2 then
        local file, after = stringz(tvb, 2)
        local mode = after and stringz(tvb, after)
        if not after or not mode then
            tree:add_proto_expert_info(te.malformed)
        end
        if file then
            tree:add_packet_field(t.file, file, ENC_ISO_8859_1)
            name = name .. ", File: " .. file:string(ENC_ISO_8859_1)
        end
        if mode then
            tree:add(t.mode, mode)
            name = name .. ", Transfer type: " .. mode:string()
        end
    elseif op == 3 or op == 4 then
        if size < 4 then
            tree:add_proto_expert_info(te.malformed)
        else
            tree:add(t.block, tvb(2, 2))
            name = name .. ", Block: " .. tvb(2, 2):uint()
            if op == 3 then
                tree:add(t.data_length, size - 4):set_generated()
                if size > 4 then
                    tree:add(t.data, tvb(4, size - 4))
                end
            end
        end
    elseif op == 5 then
        if size < 4 then
            tree:add_proto_expert_info(te.malformed)
        else
            tree:add(t.error_code, tvb(2, 2))
            local message = stringz(tvb, 4)
            if message then
                tree:add_packet_field(t.error_message, message, ENC_ISO_8859_1)
                name = name .. ", Message: " .. message:string(ENC_ISO_8859_1)
            elseif size > 4 then
                tree:add_proto_expert_info(te.malformed)
            end
            tree:add_proto_expert_info(te.error)
        end
    else
        tree:add_proto_expert_info(te.malformed)
    end
    pinfo.cols.info = name
    return size
end

local udp = DissectorTable.get("udp.port")
-- Port 69 serves every TFTP transfer: only the upload from the client port
-- is ours, the rest goes to the dissector that had the port.
local tftp_before = udp:get_dissector(TFTP_SERVER_PORT)
function kestrel_tftp.dissector(tvb, pinfo, root)
    if pinfo.src_port == TFTP_CLIENT_PORT or pinfo.dst_port == TFTP_CLIENT_PORT then
        return dissect_upload(tvb, pinfo, root)
    end
    if tftp_before then
        return tftp_before:call(tvb, pinfo, root)
    end
    return 0
end

local registered_base
local function register_ports()
    if registered_base then
        for p = registered_base, registered_base + 6 do
            udp:remove(p, kestrel)
        end
    end
    registered_base = kestrel.prefs.base_port
    for p = registered_base, registered_base + 6 do
        udp:add(p, kestrel)
    end
end
kestrel.prefs_changed = register_ports
register_ports()
udp:add(TFTP_CLIENT_PORT, kestrel_tftp)
udp:add(TFTP_SERVER_PORT, kestrel_tftp)
