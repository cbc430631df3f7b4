"""A minimal X session manager (XSMP over ICE, through libSM and libICE) for the journeys: it lets one
program connect, and at the journey's word asks it to save itself for a logout, lets it ask the person,
and then cancels the logout or ends the program, as a desktop's session manager does.

The protocol runs on a thread of its own, which alone touches the ICE connections; the journey hands it
commands and reads back what the program answered.
"""

import ctypes
import queue
import select
import threading

from e2elib import JourneyFailure, wait_for

_ice = ctypes.CDLL("libICE.so.6")
_sm = ctypes.CDLL("libSM.so.6")

_P = ctypes.c_void_p
_Status = ctypes.c_int
_Bool = ctypes.c_int

_RegisterClient = ctypes.CFUNCTYPE(_Status, _P, _P, ctypes.c_char_p)
_InteractRequest = ctypes.CFUNCTYPE(None, _P, _P, ctypes.c_int)
_InteractDone = ctypes.CFUNCTYPE(None, _P, _P, _Bool)
_SaveYourselfRequest = ctypes.CFUNCTYPE(None, _P, _P, ctypes.c_int, _Bool, ctypes.c_int, _Bool, _Bool)
_Phase2Request = ctypes.CFUNCTYPE(None, _P, _P)
_SaveYourselfDone = ctypes.CFUNCTYPE(None, _P, _P, _Bool)
_CloseConnection = ctypes.CFUNCTYPE(None, _P, _P, ctypes.c_int, _P)
_SetProperties = ctypes.CFUNCTYPE(None, _P, _P, ctypes.c_int, _P)
_DeleteProperties = ctypes.CFUNCTYPE(None, _P, _P, ctypes.c_int, _P)
_GetProperties = ctypes.CFUNCTYPE(None, _P, _P)
_HostBasedAuth = ctypes.CFUNCTYPE(_Bool, ctypes.c_char_p)
_IOErrorHandler = ctypes.CFUNCTYPE(None, _P)
_ErrorHandler = ctypes.CFUNCTYPE(None, _P, _Bool, ctypes.c_int, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, _P)


class _SmsCallbacks(ctypes.Structure):
    # SmsCallbacks: ten pairs of a callback and its data pointer, in this order.
    _fields_ = [(f"{name}{part}", kind) for name, kind in (
        ("register_client", _RegisterClient), ("interact_request", _InteractRequest),
        ("interact_done", _InteractDone), ("save_yourself_request", _SaveYourselfRequest),
        ("phase2_request", _Phase2Request), ("save_yourself_done", _SaveYourselfDone),
        ("close_connection", _CloseConnection), ("set_properties", _SetProperties),
        ("delete_properties", _DeleteProperties), ("get_properties", _GetProperties),
    ) for part, kind in (("", kind), ("_data", _P))]


_NewClient = ctypes.CFUNCTYPE(_Status, _P, _P, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(_SmsCallbacks),
                              ctypes.POINTER(ctypes.c_char_p))

_ice.IceListenForConnections.argtypes = [ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.POINTER(_P)),
                                         ctypes.c_int, ctypes.c_char_p]
_ice.IceComposeNetworkIdList.argtypes = [ctypes.c_int, ctypes.POINTER(_P)]
_ice.IceComposeNetworkIdList.restype = ctypes.c_char_p
_ice.IceGetListenConnectionNumber.argtypes = [_P]
_ice.IceSetHostBasedAuthProc.argtypes = [_P, _HostBasedAuth]
_ice.IceAcceptConnection.argtypes = [_P, ctypes.POINTER(ctypes.c_int)]
_ice.IceAcceptConnection.restype = _P
_ice.IceConnectionNumber.argtypes = [_P]
_ice.IceProcessMessages.argtypes = [_P, _P, _P]
_ice.IceSetIOErrorHandler.argtypes = [_IOErrorHandler]
_ice.IceSetErrorHandler.argtypes = [_ErrorHandler]
_sm.SmsInitialize.argtypes = [ctypes.c_char_p, ctypes.c_char_p, _NewClient, _P, _HostBasedAuth, ctypes.c_int,
                              ctypes.c_char_p]
_sm.SmsGenerateClientID.argtypes = [_P]
_sm.SmsGenerateClientID.restype = _P
_sm.SmsRegisterClientReply.argtypes = [_P, _P]
_sm.SmsInteract.argtypes = [_P]
_sm.SmsSaveYourself.argtypes = [_P, ctypes.c_int, _Bool, ctypes.c_int, _Bool]
_sm.SmsSaveYourselfPhase2.argtypes = [_P]
_sm.SmsShutdownCancelled.argtypes = [_P]
_sm.SmsDie.argtypes = [_P]
_sm.SmsReturnProperties.argtypes = [_P, ctypes.c_int, _P]

SM_SAVE_BOTH = 2
SM_INTERACT_STYLE_NONE = 0
SM_INTERACT_STYLE_ANY = 2
ALL_CALLBACKS = (1 << 10) - 1


class SessionManager:
    def __init__(self):
        self.events = []  # what the program said, in order: ("interact_done", cancel), ("save_done", ok), ...
        self._lock = threading.Lock()
        self._commands = queue.Queue()
        self._client = None
        self._registered = False
        self._connections = {}  # file descriptor -> IceConn
        # ctypes calls back through these objects: they live as long as the manager.
        self._keep = [
            _HostBasedAuth(lambda host: 1),
            _IOErrorHandler(self._io_error),
            _ErrorHandler(lambda *args: self._note(("protocol_error", None))),
            _NewClient(self._new_client),
        ]
        self._callbacks = dict(
            register_client=_RegisterClient(self._register_client),
            interact_request=_InteractRequest(lambda conn, data, kind: _sm.SmsInteract(conn)),
            interact_done=_InteractDone(lambda conn, data, cancel: self._note(("interact_done", bool(cancel)))),
            save_yourself_request=_SaveYourselfRequest(lambda *args: None),
            phase2_request=_Phase2Request(lambda conn, data: _sm.SmsSaveYourselfPhase2(conn)),
            save_yourself_done=_SaveYourselfDone(lambda conn, data, ok: self._note(("save_done", bool(ok)))),
            close_connection=_CloseConnection(lambda conn, data, count, reasons: self._note(("closed", None))),
            set_properties=_SetProperties(lambda *args: None),
            delete_properties=_DeleteProperties(lambda *args: None),
            get_properties=_GetProperties(lambda conn, data: _sm.SmsReturnProperties(conn, 0, None)),
        )
        _ice.IceSetIOErrorHandler(self._keep[1])
        _ice.IceSetErrorHandler(self._keep[2])
        error = ctypes.create_string_buffer(256)
        if not _sm.SmsInitialize(b"trellon-e2e", b"1.0", self._keep[3], None, self._keep[0], 256, error):
            raise JourneyFailure(f"the session manager could not start: {error.value!r}")
        count = ctypes.c_int()
        listeners = ctypes.POINTER(_P)()
        if not _ice.IceListenForConnections(ctypes.byref(count), ctypes.byref(listeners), 256, error):
            raise JourneyFailure(f"the session manager could not listen: {error.value!r}")
        self._listeners = {}
        for index in range(count.value):
            listener = listeners[index]
            _ice.IceSetHostBasedAuthProc(listener, self._keep[0])
            self._listeners[_ice.IceGetListenConnectionNumber(listener)] = listener
        # Only the local socket: the program finds it through SESSION_MANAGER, as under a desktop.
        ids = _ice.IceComposeNetworkIdList(count, listeners).decode()
        self.address = ",".join(part for part in ids.split(",") if part.startswith("local/")) or ids
        threading.Thread(target=self._run, daemon=True).start()

    # --- the journey's side ---------------------------------------------------------------------

    def wait_for_client(self, timeout=20):
        wait_for("the program to register with the session manager", lambda: self._registered, timeout)

    def save_yourself(self, interact=True):
        """Asks the program to save itself for a logout (the desktop's "log out")."""
        style = SM_INTERACT_STYLE_ANY if interact else SM_INTERACT_STYLE_NONE
        self._commands.put(lambda: _sm.SmsSaveYourself(self._client, SM_SAVE_BOTH, 1, style, 0))

    def shutdown_cancelled(self):
        self._commands.put(lambda: _sm.SmsShutdownCancelled(self._client))

    def die(self):
        self._commands.put(lambda: _sm.SmsDie(self._client))

    def expect(self, kind, value=None, timeout=20):
        """Waits until the program has said `kind` (with `value`, unless None) and forgets what came before."""

        def probe():
            with self._lock:
                for index, (said, what) in enumerate(self.events):
                    if said == kind and value in (None, what):
                        del self.events[:index + 1]
                        return True
                return False

        try:
            wait_for(f"the program to tell the session manager {kind} {value}", probe, timeout)
        except JourneyFailure as failure:
            raise JourneyFailure(f"{failure}; it said {self.events}") from None

    # --- the protocol thread --------------------------------------------------------------------

    def _note(self, event):
        with self._lock:
            self.events.append(event)

    def _io_error(self, connection):
        self._note(("io_error", None))

    def _new_client(self, sms_conn, data, mask, callbacks, failure):
        mask[0] = ALL_CALLBACKS
        for name, callback in self._callbacks.items():
            setattr(callbacks.contents, name, callback)
        self._client = sms_conn
        return 1

    def _register_client(self, sms_conn, data, previous_id):
        _sm.SmsRegisterClientReply(sms_conn, _sm.SmsGenerateClientID(sms_conn))
        self._registered = True
        return 1

    def _run(self):
        while True:
            try:
                while True:
                    self._commands.get_nowait()()
            except queue.Empty:
                pass
            readable, _, _ = select.select([*self._listeners, *self._connections], [], [], 0.05)
            for fd in readable:
                if fd in self._listeners:
                    status = ctypes.c_int()
                    connection = _ice.IceAcceptConnection(self._listeners[fd], ctypes.byref(status))
                    if connection:
                        self._connections[_ice.IceConnectionNumber(connection)] = connection
                elif _ice.IceProcessMessages(self._connections[fd], None, None) != 0:
                    # The program went away (an I/O error or the connection closed).
                    del self._connections[fd]
