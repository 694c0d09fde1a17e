local nmap = require "nmap"
local stdnse = require "stdnse"
local string = require "string"
local table = require "table"

description = [[
Finds the small managed switches (agents) that the Kestrel Utility manages,
the way the utility does: one discovery request by broadcast and one to the
multicast group, on the agents' port, then every answer decoded into the
agent's name, MAC address, IP address, firmware protocol version, product
and location. Agents answer only a request that carries their utility
identifier (that of define.ecf; kestrel-ecf show prints it).
]]

---
-- @usage
-- nmap --script kestrel-discover
-- nmap -e eth0 --script kestrel-discover --script-args kestrel-discover.baseport=6010
--
-- @args kestrel-discover.baseport The base port of define.ecf (default 5010);
--       the request goes to the agents' port, two above it.
-- @args kestrel-discover.utilityid The utility identifier, 8 hexadecimal
--       digits (default 4B455354).
-- @args kestrel-discover.group The multicast group (default 239.255.255.250).
-- @args kestrel-discover.timeout How long to wait for answers (default 3s).
--
-- @output
-- Pre-scan script results:
-- | kestrel-discover:
-- |   198.18.1.2:
-- |     name: north
-- |     mac: 02:00:00:00:00:02
-- |     ip: 198.18.1.2
-- |     version: 2.001.003
-- |     product: KS-8
-- |_    location: rack A

author = "The Kestrel Utility developers"
license = "Same as Nmap--See https://nmap.org/book/man-legal.html"
categories = {"broadcast", "safe", "discovery"}

local HEADER_LEN = 40
local CMD_DISCOVERY = 1
local CMD_DISCOVERY_REPLY = 2
local CMD_LOADER_REPLY = 12

prerule = function()
  return nmap.address_family() == "inet"
end

local function u16(data, at)
  return string.unpack(">I2", data, at + 1)
end

local function request(utility_id)
  -- version 2, sub-version 0, no MAC, interface 0, command, status 0,
  -- utility id, then reserved and sequence all zero
  return string.pack(">I2I2", 2, 0) .. string.rep("\0", 6) ..
    string.pack(">I2I2I2I4", 0, CMD_DISCOVERY, 0, utility_id) .. string.rep("\0", 20)
end

local TEXTS = { [1] = "product", [2] = "name", [3] = "location" }

-- The agent from one answer; nil for what is not an answer to us. Every
-- read is bounded by the datagram.
local function decode(data, utility_id, sender)
  if #data < HEADER_LEN then return nil end
  local version, sub_version = u16(data, 0), u16(data, 2)
  local iface, command = u16(data, 10), u16(data, 12)
  local status = u16(data, 14) & 0xF
  if string.unpack(">I4", data, 17) ~= utility_id or sub_version ~= 1 or status ~= 0 then
    return nil
  end
  if command ~= CMD_DISCOVERY_REPLY and command ~= CMD_LOADER_REPLY then return nil end
  local mac = {}
  for i = 5, 10 do mac[#mac + 1] = string.format("%02x", data:byte(i)) end
  local agent = stdnse.output_table()
  agent.name = ""
  agent.mac = table.concat(mac, ":")
  agent.ip = sender
  agent.version = string.format("%d.%03x.%03d", version, sub_version, iface)
  if command == CMD_LOADER_REPLY then
    agent.mode = "boot loader"
    return agent
  end
  if version ~= 2 then return agent end
  local at = HEADER_LEN
  while at + 4 <= #data do
    local t, length = u16(data, at), u16(data, at + 2)
    if length < 4 or at + length > #data then break end
    if TEXTS[t] then
      agent[TEXTS[t]] = data:sub(at + 5, at + length)
    elseif t == 4 and length >= 8 then
      agent.ip = string.format("%d.%d.%d.%d", data:byte(at + 5, at + 8))
    elseif t == 0 or (t > 10 and t ~= 21 and t ~= 22 and t ~= 129) then
      break
    end
    at = at + length
  end
  return agent
end

-- The UDP payload of an IPv4 packet and its source address; nil when the
-- packet is not one.
local function udp_payload(l3)
  if not l3 or #l3 < 28 or (l3:byte(1) >> 4) ~= 4 then return nil end
  local ihl = (l3:byte(1) & 0xF) * 4
  if l3:byte(10) ~= 17 or #l3 < ihl + 8 then return nil end
  return l3:sub(ihl + 9), string.format("%d.%d.%d.%d", l3:byte(13, 16))
end

action = function()
  local base = tonumber(stdnse.get_script_args(SCRIPT_NAME .. ".baseport")) or 5010
  local id_text = stdnse.get_script_args(SCRIPT_NAME .. ".utilityid") or "4B455354"
  local group = stdnse.get_script_args(SCRIPT_NAME .. ".group") or "239.255.255.250"
  local timeout = stdnse.parse_timespec(stdnse.get_script_args(SCRIPT_NAME .. ".timeout") or "3s")
  local utility_id = tonumber(id_text, 16)
  if not utility_id or base < 1 or base > 65529 then
    return stdnse.format_output(false, "bad baseport or utilityid")
  end
  -- The answers are read from a capture: a UDP socket here would not say
  -- which agent sent them, and a boot loader names no address of its own.
  local capture = nmap.new_socket()
  capture:set_timeout(200)
  local ok, err = pcall(capture.pcap_open, capture, nmap.get_interface() or "any", 1500, false,
    string.format("udp and src port %d and dst port %d", base + 2, base))
  if not ok then
    return stdnse.format_output(false, "cannot capture: " .. tostring(err))
  end
  local socket = nmap.new_socket("udp")
  -- Agents answer to where the request came from; the base port is where
  -- the utility asks from, so use it when it is free.
  socket:bind(nil, base)
  local payload = request(utility_id)
  socket:sendto("255.255.255.255", base + 2, payload)
  socket:sendto(group, base + 2, payload)

  local agents = stdnse.output_table()
  local found = 0
  local deadline = nmap.clock_ms() + timeout * 1000
  while nmap.clock_ms() < deadline do
    local status, _, _, l3 = capture:pcap_receive()
    local data, sender
    if status then data, sender = udp_payload(l3) end
    if data then
      local agent = decode(data, utility_id, sender)
      if agent and not agents[agent.ip] then
        agents[agent.ip] = agent
        found = found + 1
        if nmap.registry.args.newtargets then
          require("target").add(agent.ip)
        end
      end
    end
  end
  socket:close()
  capture:pcap_close()
  if found == 0 then return nil end
  return agents
end
