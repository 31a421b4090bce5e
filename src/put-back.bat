@echo off
rem imgwiden: puts back the originals of the .d88 images of every folder
rem dropped on this file, and of the folders within it, and of every image
rem dropped, from their backups, <image>.bak. An image is put back only
rem where it is exactly what widening its backup gives, byte for byte: it
rem then holds nothing its backup does not, and putting it back loses
rem nothing. Any other image (changed since it was widened, or not widened
rem from that backup) is left as it is, and named with why. This is found
rem out with imgwiden.exe beside this file, which widens a copy of the
rem backup in a folder of this run's own in %TEMP%. The sizes are compared
rem first, then the bytes, with fc; an fc that finds two files that differ
rem the same, or none at all, compares nothing, and nothing is put back.
rem The backups are kept. Each image is named with its path in the folder
rem dropped.
rem This file is in code page 932 (Shift-JIS), as cmd reads it on a
rem Japanese Windows; elsewhere only its English words are used.
rem An image's name is only ever used as a FOR variable, never kept in a
rem variable of its own, so that no character in it is read as cmd's own:
rem the image and its backup are copied into the run's folder, and compared
rem there. A command that holds a name ends a line of IFs rather than
rem standing in a block after them, which Wine's cmd parses no other way;
rem an IF /I comes first; and no command's status is read with && or ||,
rem which Wine's cmd does not heed.
setlocal DisableDelayedExpansion
set "tool=%~dp0imgwiden.exe"
rem Windows' own programs by their paths: a program of the same name in the
rem folder of the images is never run.
set "fc=%SystemRoot%\System32\fc.exe"
set "cp="
for /f "tokens=2 delims=:" %%c in ('"%SystemRoot%\System32\chcp.com"') do set /a cp=%%c 2>nul
if "%cp%"=="932" (call :japanese) else call :english
if not exist "%tool%" (
  echo.%noTool%
  goto end
)
if "%~1"=="" (
  echo.%usage%
  goto end
)
rem A folder of this run's own, which no other program has a name for:
rem mkdir fails where the name is taken (by another run, whose %RANDOM% may
rem give the same numbers).
set /a tries=0
:work
set /a tries+=1
set "work=%TEMP%\imgwiden-%RANDOM%-%RANDOM%"
mkdir "%work%" 2>nul
if not errorlevel 1 goto made
if %tries% lss 100 goto work
echo.%noWork%
goto end
:made
call :checkFc
if not defined fcWorks (
  echo.%noFc%
  echo.
)
set /a back=0, left=0, same=0, alone=0, failed=0

:next
if "%~1"=="" goto totals
rem A folder's images, from inside it, and those of the folders within it;
rem or the one image given.
set pattern="%~f1"
set "recurse="
pushd "%~f1" 2>nul
if not errorlevel 1 (set "pattern=*.d88" & set "recurse=yes")
set "prefix="
call :walk
if defined recurse popd
shift
goto next

:totals
rmdir /s /q "%work%" 2>nul
echo.%totalsBack% %back%%totalsLeft% %left%%totalsSame% %same%%totalsAlone% %alone%%totalsFailed% %failed%%totalsEnd%

:end
pause
exit /b

rem fc must find two files that differ not the same, and two that are the
rem same the same (Wine's own fc is a stub that finds every two files the
rem same); a status other than 0 or 1, or no fc at all, is no answer.
:checkFc
set "fcWorks="
> "%work%\a.txt" echo.a
> "%work%\b.txt" echo.b
copy /b /y "%work%\a.txt" "%work%\c.txt" >nul 2>nul
"%fc%" /b "%work%\a.txt" "%work%\b.txt" >nul 2>nul
if not "%errorlevel%"=="1" exit /b
"%fc%" /b "%work%\a.txt" "%work%\c.txt" >nul 2>nul
if not "%errorlevel%"=="0" exit /b
set "fcWorks=yes"
exit /b

rem The images of the current folder (%pattern%), each shown with %prefix%,
rem its folder's path in the folder given; then, with %recurse%, those of
rem each folder within it. An image that is exactly its backup widened is
rem copied over with its backup, and read back.
:walk
for %%f in (%pattern%) do (
  if not defined prefix echo.%%~nxf
  if defined prefix for %%p in ("%prefix%") do echo.%%~p%%~nxf
  set "extension=%%~xf"
  set "hasBackup="
  set "putBackNow="
  if exist "%%~ff.bak" set "hasBackup=yes"
  del /f /q "%work%\image.d88" "%work%\backup.d88" "%work%\written.d88" 2>nul
  if /i "%%~xf"==".d88" if exist "%%~ff.bak" copy /b /y "%%~ff" "%work%\image.d88" >nul 2>nul
  if /i "%%~xf"==".d88" if exist "%%~ff.bak" copy /b /y "%%~ff.bak" "%work%\backup.d88" >nul 2>nul
  call :decide
  if defined putBackNow copy /b /y "%%~ff.bak" "%%~ff" >nul 2>nul
  if defined putBackNow copy /b /y "%%~ff" "%work%\written.d88" >nul 2>nul
  if defined putBackNow call :written
  echo.
)
if not defined recurse exit /b
for /d %%d in (*) do (
  set "folder=%%d"
  call :walkInto
)
exit /b

rem The folder %folder% within the current one, walked from inside it; its
rem counts kept once it is left.
:walkInto
setlocal
set "prefix=%prefix%%folder%\."
set "prefix=%prefix:~0,-1%"
set "from=%CD%"
pushd "%folder%" 2>nul
if "%CD%"=="%from%" exit /b
call :walk
popd
endlocal & set /a back=%back%, left=%left%, same=%same%, alone=%alone%, failed=%failed%
exit /b

rem What becomes of the image copied to %work%\image.d88, beside its backup
rem copied to %work%\backup.d88: the words for it, and its count; where it
rem is its backup widened, putBackNow.
:decide
if /i not "%extension%"==".d88" (
  echo.%notAnImage%
  exit /b
)
if not defined hasBackup (
  echo.%noBackup%
  set /a alone+=1
  exit /b
)
if not exist "%work%\image.d88" goto notCompared
if not exist "%work%\backup.d88" goto notCompared
if not defined fcWorks goto notCompared
for %%g in ("%work%\image.d88") do set "imageSize=%%~zg"
for %%g in ("%work%\backup.d88") do set "backupSize=%%~zg"
rem The sizes first: no comparison alone calls two files the same.
if not "%imageSize%"=="%backupSize%" goto widenCopy
"%fc%" /b "%work%\backup.d88" "%work%\image.d88" >nul 2>nul
set "compared=%errorlevel%"
if "%compared%"=="0" (
  echo.%sameAsBackup%
  set /a same+=1
  exit /b
)
if not "%compared%"=="1" goto notCompared
:widenCopy
rem Only a 179120-byte image can be a 153008-byte backup widened.
if not "%backupSize%"=="153008" goto notItsBackupWidened
if not "%imageSize%"=="179120" goto notItsBackupWidened
del /f /q "%work%\copy.d88" "%work%\copy.d88.bak" 2>nul
copy /b /y "%work%\backup.d88" "%work%\copy.d88" >nul 2>nul
"%tool%" "%work%\copy.d88" >nul 2>nul
set "copySize="
if exist "%work%\copy.d88" for %%g in ("%work%\copy.d88") do set "copySize=%%~zg"
if not "%copySize%"=="179120" goto notCompared
"%fc%" /b "%work%\copy.d88" "%work%\image.d88" >nul 2>nul
set "compared=%errorlevel%"
if "%compared%"=="1" goto notItsBackupWidened
if not "%compared%"=="0" goto notCompared
set "putBackNow=yes"
exit /b
:notItsBackupWidened
echo.%notItsBackupWidened%
set /a left+=1
exit /b
:notCompared
echo.%notCompared%
set /a failed+=1
exit /b

rem The image as read back after its backup was copied over it, in
rem %work%\written.d88: its backup's bytes, or it was not written.
:written
set "writtenSize="
if exist "%work%\written.d88" for %%g in ("%work%\written.d88") do set "writtenSize=%%~zg"
if not "%writtenSize%"=="%backupSize%" goto notWritten
"%fc%" /b "%work%\backup.d88" "%work%\written.d88" >nul 2>nul
if not "%errorlevel%"=="0" goto notWritten
echo.%putBack%
set /a back+=1
exit /b
:notWritten
echo.%notWritten%
set /a failed+=1
exit /b

:english
set "noTool=imgwiden.exe is not beside this file. Keep the two together, as the zip has them."
set "usage=Drop a folder of .d88 images, or the images, onto this file."
set "noWork=No folder could be made in %TEMP% to compare in: nothing was put back."
set "noFc=fc.exe cannot compare files on this system: no image is put back."
set "notAnImage=  Not a .d88 image: left as it is."
set "noBackup=  No backup beside it: left as it is."
set "notItsBackupWidened=  Left as it is: changed since it was widened, or not widened from its backup."
set "notCompared=  Left as it is: it could not be compared with its backup widened."
set "sameAsBackup=  The same as its backup already."
set "notWritten=  Could not be written. Its backup is kept."
set "putBack=  Put back from its backup, which is kept."
set "totalsBack=Put back:"
set "totalsLeft=, left as they are:"
set "totalsSame=, already the same as their backups:"
set "totalsAlone=, without a backup:"
set "totalsFailed=, failed:"
set "totalsEnd=."
exit /b

:japanese
set "noTool=このファイルと同じフォルダーに imgwiden.exe がありません。zip に入っていたとおり、imgwiden.exe とこのファイルを同じフォルダーに置いてください。"
set "usage=このファイルに、.d88 イメージが入ったフォルダーかイメージをドロップしてください。"
set "noWork=比較に使う一時フォルダーを %TEMP% に作成できなかったため、何も元に戻していません。"
set "noFc=fc.exe でファイルを比較できないため、どのイメージも元に戻しません。"
set "notAnImage=  .d88 イメージではないため、そのままにしました。"
set "noBackup=  バックアップがないため、そのままにしました。"
set "notItsBackupWidened=  そのままにしました。拡張後に変更されているか、このバックアップから拡張したイメージではないためです。"
set "notCompared=  バックアップを拡張したものと比較できなかったため、そのままにしました。"
set "sameAsBackup=  すでにバックアップと同じです。"
set "notWritten=  書き込みに失敗しました。バックアップは残してあります。"
set "putBack=  バックアップから元に戻しました。バックアップは残してあります。"
set "totalsBack=元に戻した:"
set "totalsLeft= 件、そのままにした:"
set "totalsSame= 件、バックアップと同じだった:"
set "totalsAlone= 件、バックアップがなかった:"
set "totalsFailed= 件、失敗した:"
set "totalsEnd= 件"
exit /b
