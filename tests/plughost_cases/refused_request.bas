' The host refuses the plug-in a string of 300,000,000 bytes: the routine
' answers with its neutral result, Nil, and the script goes on after a
' warning that names the line.
Dim s As String = EmptyString(300000000, 65)
Print s = Nil, LenB(s)
Print "went on"
