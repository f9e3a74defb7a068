#!/usr/bin/env python3
"""Prints the FTDI vendor requests a QEMU USB capture holds, one a line.

QEMU's usb-serial device writes its capture (pcap=FILE) in the usbmon
format: each packet a 64-byte usbmon header, the setup packet at offset 40.
Only the host's control submissions with a vendor request are printed:
"SET_LATENCY_TIMER <ms>", "SET_FLOW_CTRL <none|rts-cts|dtr-dsr|xon-xoff>",
other requests as "REQUEST <number> <value> <index>"; between them the bytes
the host sent in bulk transfers, as "DATA_OUT <count>".
Usage: usb-requests.py CAPTURE.pcap
"""
import struct
import sys

LINKTYPE_USB_LINUX_MMAPPED = 220
SET_FLOW_CTRL = 0x02
SET_LATENCY_TIMER = 0x09
FLOW_MODES = {0: "none", 1: "rts-cts", 2: "dtr-dsr", 4: "xon-xoff"}


def events(data):
    magic, = struct.unpack_from("<I", data, 0)
    if magic != 0xA1B2C3D4:
        raise SystemExit("not a little-endian pcap file")
    linktype, = struct.unpack_from("<I", data, 20)
    if linktype != LINKTYPE_USB_LINUX_MMAPPED:
        raise SystemExit(f"link type {linktype}, not usbmon")
    offset = 24
    while offset + 16 <= len(data):
        captured, = struct.unpack_from("<I", data, offset + 8)
        packet = data[offset + 16:offset + 16 + captured]
        offset += 16 + captured
        if len(packet) < 48:
            continue
        event, transfer, endpoint, setup_flag = packet[8], packet[9], packet[10], packet[14]
        if event == ord("S") and transfer == 3 and not endpoint & 0x80:
            length, = struct.unpack_from("<I", packet, 32)
            if length:
                yield "data", length, 0
            continue
        # 'S' submission of a control transfer (2) with a setup packet (flag 0)
        if event != ord("S") or transfer != 2 or setup_flag != 0:
            continue
        request_type, request, value, index, _ = struct.unpack_from("<BBHHH", packet, 40)
        if request_type & 0x60 != 0x40:
            continue
        yield request, value, index


def main():
    with open(sys.argv[1], "rb") as capture:
        data = capture.read()
    sent = 0
    for request, value, index in events(data):
        if request == "data":
            sent += value
            continue
        if sent:
            print(f"DATA_OUT {sent}")
            sent = 0
        if request == SET_LATENCY_TIMER:
            print(f"SET_LATENCY_TIMER {value & 0xFF}")
        elif request == SET_FLOW_CTRL:
            print(f"SET_FLOW_CTRL {FLOW_MODES.get(index >> 8, index >> 8)}")
        else:
            print(f"REQUEST {request} {value} {index}")
    if sent:
        print(f"DATA_OUT {sent}")


if __name__ == "__main__":
    main()
