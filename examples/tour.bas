' A tour of the charset plug-in: run it with
'   plughost charset examples/tour.bas

Print "--- FastString: building text without a new string at every step"
Dim fs As New FastString("Hello")
Print fs.GetString(), fs.Length, fs.Size, fs.Increment, fs.FreeSize
fs.AppendString(", world")
fs.AppendByte(33)
Print fs.GetString(), fs.Length
fs.AppendByte(32)
fs.AppendHexByte(171)
fs.AppendHexNum4(9)
fs.AppendHexNum4(15)
Print fs.GetString()

' Typed values go in little-endian and come back out at 1-based offsets.
Dim bin As New FastString
bin.AppendInteger(1)
bin.AppendShort(-2)
bin.AppendDouble(1.5)
Print bin.Length, bin.GetInteger(1), bin.GetShort(5), bin.GetDouble(7)
Print bin.CopyOfResult()

' Editing in place.
Dim ed As New FastString("abcdef")
ed.InsertString("XY", 3)
Print ed.GetString()
ed.Delete(1, 2)
Print ed.GetString()
ed.ReplaceString("__", 5)
Print ed.GetString(), ed.Length
Print ed.GetSectString(3, 2), ed.GetSectString(5, 10)

' Growth is additive: Length + Increment + what is needed.
Dim grow As New FastString
grow.Increment = 100
grow.AppendString(EmptyString(300, 65))
Print grow.Length, grow.Size, grow.FreeSize
grow.Compact()
Print grow.Size

Print "--- Searches: positions count from 1, 0 is not found"
Print fs.InStrB(1, 0, "world"), fs.InByte(1, 0, 111), fs.InRevByte(1, 0, 111)
Dim text As String = "the quick brown fox"
Print InCharSet(text, 1, 0, "aeiou"), InRevCharSet(text, 1, 0, "aeiou"), OutCharSet(text, 1, 0, "the ")
Print FastInStrB(1, 0, text, "o"), FastInRevStrB(1, 0, text, "o"), InByte(6, 0, text, 32)
Print MidEqualsB(text, 5, 5, "quick"), StrEqualsB(text, "the quick brown fox"), MidAscB(text, 1)

Print "--- Replace-all: left to right, without overlaps"
Print FastReplaceAllB(text, "o", "0")
Print FastReplaceAllB("aaa", "aa", "b"), FastReplaceAllB("x-y-z", "-", "")

Print "--- Conversions"
Print StringToInteger("ABCD"), IntegerToString(&h44434241), ColorToInteger(&hFF0000)
Print EmptyString(3, 42), StrIsNil(""), StrExists("x")

Print "--- MemoryBlock: typed accessors that can be assigned to"
Dim mb As New MemoryBlock(20)
mb.ColorValue(0) = &h11223344
mb.DoubValue(4) = 1.5
mb.BooleanValue(12) = True
mb.FourCharCode(13) = "WXYZ"
Print mb
Print mb.ColorValue(0), mb.DoubValue(4), mb.BooleanValue(12), mb.FourCharCode(13), mb.GetSize
mb.SetStringValue("hi", 17)
Print mb.StringValue(13, 6)

' Views of the bytes: as a string, and on one line for debugging.
Dim lines As New MemoryBlock(6)
lines.SetToString("a" + ChrB(13) + "b" + ChrB(10) + "cd")
Print lines.DebugDataView, lines.StringValue()

' Searches at 0-based offsets, -1 is not found, over a view of a string.
Dim hello As String = "hello world"
Dim hw As MemoryBlock = UseStringAsMemoryBlock(hello)
Dim wor As New MemoryBlock(3)
wor.SetToString("wor")
Print hw.GetSize, hw.InBlock(0, -1, wor), hw.InByte(0, -1, 111), hw.InRevByte(0, -1, 111), hw.InRange(0, -1, 97, 122)
Dim ol As New MemoryBlock(2)
ol.SetToString("ol")
Dim position As Integer
Print hw.InCharSet(0, -1, ol, position), position

Print "--- The character-set cache"
Print CharSetCaching()
CharSetCachingSet(True)
Print CharSetCaching(), hw.InCharSet(0, -1, ol, position), position
' A cached set is found again by the address of its bytes: changing them
' changes nothing until the cache is cleared.
ol.SetToString("xy")
Print hw.InCharSet(0, -1, ol, position)
CharSetClearCache()
Print hw.InCharSet(0, -1, ol, position)
CharSetCachingSet(False)
