' A pointer function reads where the program says: at address 0 no object
' lies, and the report names the line and the routine.
Print "before"
Print GetLongAtPtr(0)
Print "not reached"
