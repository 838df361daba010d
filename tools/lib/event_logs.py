#!/usr/bin/python3
"""Recorded event logs for the stand-in wevtapi.dll (tools/lib/wevtapi.c): a
folder with a file a channel, a record's XML a line, as EvtRender writes it,
with the fields Microsoft documents for each event (the Security log's 4624
and 4625 in the form of Windows 10 and 11, Kernel-General's 12, Kestrove's
own through ReportEventW), and Kernel-Boot's 27 with its BootType as
administrators' guides read it (0 a full start, 1 Fast Startup, 2 a resume
from hibernation).

Usage: event_logs.py FOLDER START KIND [USER [COMPUTER [SID]]]
  START: when Windows last started in full, in seconds since 1970 (UTC).
  KIND:  logged-on    USER logged on automatically 41 s after the start
         refused      USER's automatic logon refused (wrong password)
         other-first  another account logged on first, then USER
         fast-startup USER logged on at the full start; then, two minutes
                      ago, a Fast Startup start whose automatic logon was
                      refused
         realistic    a month of starts, one a day, each USER's automatic
                      logon, amid what a kiosk's logs hold besides: some
                      20,000 records in the Security log (the 20 MB it keeps
                      by default), 4,500 in the System log, 3,000 in the
                      Application log; Fast Startup on, so that most days
                      start so and a full start comes once a week, the last
                      one at START
  Kestrove applies 15 s after each start. The logon screen's log is empty.
  USER is kiosk, COMPUTER (a local account's domain) KIOSK-07 and SID
  (USER's, which check compares where it can read the account's) a made-up
  one unless given.
"""
import datetime
import os
import random
import sys

COMPUTER = sys.argv[5] if len(sys.argv) > 5 else 'KIOSK-07'
USER_SID = sys.argv[6] if len(sys.argv) > 6 else 'S-1-5-21-3623811015-3361044348-30300820-1001'
WINLOGON = 'C:\\Windows\\System32\\winlogon.exe'
# Windows 10 and 11 write the logon screen's logons as asked for by svchost.
SVCHOST = 'C:\\Windows\\System32\\svchost.exe'
SECURITY_AUDITING = "<Provider Name='Microsoft-Windows-Security-Auditing' Guid='{54849625-5478-4994-A5BA-3E3B0328C30D}'/>"
CHANNELS = ('System', 'Security', 'Application', 'Microsoft-Windows-Authentication User Interface/Operational')
DAY = 24 * 60 * 60


def escaped(text):
    """As XML writes a text; a line break and a tab as character references, so that a record is one line."""
    return (text.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;').replace("'", '&apos;')
            .replace('\n', '&#10;').replace('\t', '&#9;'))


def record_time(when, digits=7):
    moment = datetime.datetime.fromtimestamp(when, datetime.timezone.utc)
    fraction = '%07d' % (moment.microsecond * 10) + ('00' if digits == 9 else '')
    return moment.strftime('%Y-%m-%dT%H:%M:%S.') + fraction + 'Z'


def data(pairs):
    return ''.join("<Data Name='%s'>%s</Data>" % (name, escaped(value)) for name, value in pairs)


class Logs:
    def __init__(self):
        self.records = {channel: [] for channel in CHANNELS}
        self.next_id = 41000

    def add(self, channel, head, when, event_data, user=None):
        self.next_id += 1
        self.records[channel].append((when, (
            "<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System>%s"
            "<TimeCreated SystemTime='%s'/><EventRecordID>%d</EventRecordID><Correlation/>"
            "<Execution ProcessID='696' ThreadID='740'/><Channel>%s</Channel><Computer>%s</Computer>"
            "<Security%s/></System><EventData>%s</EventData></Event>")
            % (head, record_time(when), self.next_id, channel, COMPUTER, " UserID='%s'" % user if user else '',
               event_data)))

    def security(self, event, version, keywords, when, pairs):
        self.add('Security', SECURITY_AUDITING + '<EventID>%d</EventID><Version>%d</Version><Level>0</Level>'
                 '<Task>12544</Task><Opcode>0</Opcode><Keywords>%s</Keywords>' % (event, version, keywords),
                 when, data(pairs))

    def logon(self, when, user, domain=COMPUTER, logon_type='2', process=SVCHOST, logon_process='User32 ',
              sid=USER_SID):
        self.security(4624, 2, '0x8020000000000000', when, [
            ('SubjectUserSid', 'S-1-5-18'), ('SubjectUserName', COMPUTER + '$'), ('SubjectDomainName', 'WORKGROUP'),
            ('SubjectLogonId', '0x3e7'), ('TargetUserSid', sid),
            ('TargetUserName', user), ('TargetDomainName', domain), ('TargetLogonId', '0x1a2b3c'),
            ('LogonType', logon_type), ('LogonProcessName', logon_process),
            ('AuthenticationPackageName', 'Negotiate'), ('WorkstationName', COMPUTER),
            ('LogonGuid', '{00000000-0000-0000-0000-000000000000}'), ('TransmittedServices', '-'),
            ('LmPackageName', '-'), ('KeyLength', '0'), ('ProcessId', '0x2b4'), ('ProcessName', process),
            ('IpAddress', '127.0.0.1'), ('IpPort', '0'), ('ImpersonationLevel', '%%1833'),
            ('RestrictedAdminMode', '-'), ('TargetOutboundUserName', '-'), ('TargetOutboundDomainName', '-'),
            ('VirtualAccount', '%%1843'), ('TargetLinkedLogonId', '0x1a2b5d'), ('ElevatedToken', '%%1842')])

    def failed_logon(self, when, user, status, sub_status, logon_type='2', process=SVCHOST,
                     logon_process='User32 '):
        self.security(4625, 0, '0x8010000000000000', when, [
            ('SubjectUserSid', 'S-1-5-18'), ('SubjectUserName', COMPUTER + '$'), ('SubjectDomainName', 'WORKGROUP'),
            ('SubjectLogonId', '0x3e7'), ('TargetUserSid', 'S-1-0-0'), ('TargetUserName', user),
            ('TargetDomainName', COMPUTER), ('Status', hex(status)), ('FailureReason', '%%2313'),
            ('SubStatus', hex(sub_status)), ('LogonType', logon_type), ('LogonProcessName', logon_process),
            ('AuthenticationPackageName', 'Negotiate'), ('WorkstationName', COMPUTER), ('TransmittedServices', '-'),
            ('LmPackageName', '-'), ('KeyLength', '0'), ('ProcessId', '0x2b4'), ('ProcessName', process),
            ('IpAddress', '127.0.0.1'), ('IpPort', '0')])

    def other_security(self, when, event):
        """A record of the Security log that no logon at the console is: special privileges (4672), a logoff
        (4634), a group membership read (4798)."""
        self.security(event, 0, '0x8020000000000000', when, [
            ('SubjectUserSid', 'S-1-5-18'), ('SubjectUserName', 'SYSTEM'), ('SubjectDomainName', 'NT AUTHORITY'),
            ('SubjectLogonId', '0x3e7'), ('PrivilegeList', 'SeAssignPrimaryTokenPrivilege\n\t\t\tSeTcbPrivilege')])

    def started(self, when):
        self.add('System', "<Provider Name='Microsoft-Windows-Kernel-General' "
                 "Guid='{A68CA8B7-004F-D7B6-A698-07E2DE0F1F5D}'/><EventID>12</EventID><Version>2</Version>"
                 "<Level>4</Level><Task>1</Task><Opcode>0</Opcode><Keywords>0x8000000000000080</Keywords>",
                 when + 0.5, data([('MajorVersion', '10'), ('MinorVersion', '0'), ('BuildVersion', '19045'),
                                   ('QfeVersion', '3803'), ('ServiceVersion', '0'), ('BootMode', '0'),
                                   ('StartTime', record_time(when, 9))]), 'S-1-5-18')

    def booted(self, when, boot_type):
        """Kernel-Boot's 27, "The boot type was 0x%1": 0 a full start, 1 Fast Startup, 2 a resume."""
        self.add('System', "<Provider Name='Microsoft-Windows-Kernel-Boot' "
                 "Guid='{15CA44FF-4D7A-4BAA-BBA5-0998955E531E}'/><EventID>27</EventID><Version>0</Version>"
                 "<Level>4</Level><Task>33</Task><Opcode>0</Opcode><Keywords>0x8000000000000000</Keywords>",
                 when, data([('BootType', hex(boot_type)), ('LoadOptions', ' NOEXECUTE=OPTIN')]), 'S-1-5-18')

    def full_start(self, when):
        """A full start writes Kernel-General's 12 and Kernel-Boot's 27 of type 0."""
        self.started(when)
        self.booted(when + 1, 0)

    def service_changed(self, when):
        """The Service Control Manager's 7036: a service entered the running or stopped state."""
        self.add('System', "<Provider Name='Service Control Manager' Guid='{555908d1-a6d7-4695-8e1e-26931d2012f4}' "
                 "EventSourceName='Service Control Manager'/><EventID Qualifiers='16384'>7036</EventID>"
                 "<Version>0</Version><Level>4</Level><Task>0</Task><Opcode>0</Opcode>"
                 "<Keywords>0x8080000000000000</Keywords>", when,
                 data([('param1', 'Windows Update'), ('param2', 'running')]))

    def kestrove_ran(self, when, event=1000, user='kiosk'):
        error = event in (1001, 1005, 1006)
        self.add('Application', "<Provider Name='Kestrove'/><EventID Qualifiers='%d'>%d</EventID><Version>0</Version>"
                 "<Level>%d</Level><Task>0</Task><Opcode>0</Opcode><Keywords>0x80000000000000</Keywords>"
                 % (49152 if error else 16384, event, 2 if error else 4), when,
                 '<Data>%s\\%s</Data>' % (COMPUTER, escaped(user)), 'S-1-5-18')

    def other_application(self, when):
        self.add('Application', "<Provider Name='Microsoft-Windows-Security-SPP' "
                 "Guid='{E23B33B0-C8C9-472C-A5F9-F2BDFEA0F156}' EventSourceName='Software Protection Platform Service'/>"
                 "<EventID Qualifiers='16384'>16384</EventID><Version>0</Version><Level>4</Level><Task>0</Task>"
                 "<Opcode>0</Opcode><Keywords>0x80000000000000</Keywords>", when,
                 data([('param1', '2026-12-18T07:00:00Z'), ('param2', 'RulesEngine')]))

    def write(self, folder):
        os.makedirs(folder, exist_ok=True)
        for channel, records in self.records.items():
            records.sort(key=lambda r: r[0])
            with open(os.path.join(folder, channel.replace('/', '_') + '.xml'), 'w', encoding='utf-8',
                      newline='\n') as f:
                f.writelines(xml + '\n' for _, xml in records)


def a_start(logs, start, user, until, fast=False):
    """One start, full or Fast Startup: its records, Kestrove's apply, Windows' own sessions, the automatic logon,
    and what a day of a kiosk's running adds to the logs up to UNTIL."""
    if fast:
        logs.booted(start, 1)
    else:
        logs.full_start(start)
    logs.kestrove_ran(start + 15, user=user)
    logs.logon(start + 3, 'UMFD-0', 'Font Driver Host', '2', WINLOGON, 'Advapi  ', 'S-1-5-96-0-0')
    logs.logon(start + 8, 'DWM-1', 'Window Manager', '2', WINLOGON, 'Advapi  ', 'S-1-5-90-0-1')
    logs.logon(start + 41, user)
    rng = random.Random(int(start))
    day = min(until - start, DAY)
    for _ in range(int(660 * day / DAY)):
        when = start + rng.uniform(5, day)
        kind = rng.random()
        if kind < 0.45:
            logs.logon(when, 'SYSTEM', 'NT AUTHORITY', '5', 'C:\\Windows\\System32\\services.exe', 'Advapi  ',
                       'S-1-5-18')
        elif kind < 0.55:
            logs.failed_logon(when, 'admin', 0xC000006D, 0xC000006A, '3', '-', 'NtLmSsp ')
        else:
            logs.other_security(when, rng.choice((4672, 4634, 4798)))
    for _ in range(int(150 * day / DAY)):
        logs.service_changed(start + rng.uniform(5, day))
    for _ in range(int(100 * day / DAY)):
        logs.other_application(start + rng.uniform(5, day))


def main():
    folder, start, kind = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    user = sys.argv[4] if len(sys.argv) > 4 else 'kiosk'
    now = datetime.datetime.now(datetime.timezone.utc).timestamp()
    logs = Logs()
    if kind != 'realistic':
        logs.full_start(start)
    if kind == 'logged-on':
        logs.kestrove_ran(start + 15, user=user)
        logs.logon(start + 8, 'DWM-1', 'Window Manager', '2', WINLOGON, 'Advapi  ', 'S-1-5-90-0-1')
        logs.logon(start + 41, user)
    elif kind == 'refused':
        logs.kestrove_ran(start + 15, user=user)
        logs.failed_logon(start + 20, user, 0xC000006D, 0xC000006A)
    elif kind == 'other-first':
        logs.kestrove_ran(start + 15, user=user)
        logs.logon(start + 30, 'lobby', 'EXAMPLE', sid='S-1-5-21-1004336348-1177238915-682003330-1106')
        logs.logon(start + 95, user)
    elif kind == 'fast-startup':
        logs.kestrove_ran(start + 15, user=user)
        logs.logon(start + 41, user)
        fast = int(now) - 120
        logs.booted(fast, 1)
        logs.kestrove_ran(fast + 15, user=user)
        logs.failed_logon(fast + 20, user, 0xC000006D, 0xC000006A)
    elif kind == 'realistic':
        for days in range(30, 0, -1):
            a_start(logs, start - days * DAY, user, start - days * DAY + DAY - 60, fast=days % 7 != 0)
        a_start(logs, start, user, now)
    else:
        sys.exit(__doc__)
    logs.write(folder)


if __name__ == '__main__':
    main()
