1 ' hanoi.bas - The towers of Hanoi, solved by a subroutine that calls
2 ' itself. Every GOSUB level has its own local variables a to z, so
3 ' each level keeps its own n (discs), f (from), t (to) and v (via)
4 ' while the levels below it work, and the top level's n stays 99.
5 ' The globals N F T V carry the arguments down to the next level.
6 ' Shows GOSUB and RETURN, locals across levels, the array @ as three
7 ' stacks of discs, and WAITVB to pace the moves. Four discs take 15
8 ' moves and five levels of GOSUB; the FOR that draws a disc uses a
9 ' sixth of the seven frames. Buttons: none; it ends by itself.
10 cls: print "  THE TOWERS OF HANOI": n=99
20 for p=1 to 3: @(p*10)=0: for h=1 to 5: P=p: H=h: Z=0: gosub 700: next: next
30 locate 0,14: print "============================";
40 locate 4,15: print "A        B        C"
50 for s=4 to 1 step -1: H=@(10)+1: @(10)=H: @(10+H)=s: P=1: Z=s: gosub 700: next
60 waitvb 50: L=0: M=0: N=4: F=1: T=3: V=2: gosub 500
70 locate 0,17: print "Solved in "; M; " moves.     ";
80 debug "solved in ";M;" moves; the top level's n is still ";n
90 end
500 ' Moves N discs from peg F to peg T, using peg V on the way.
510 L=L+1: n=N: f=F: t=T: v=V
520 if n>1 then N=n-1: F=f: T=v: V=t: gosub 500
530 F=f: T=t: gosub 600
540 if n>1 then N=n-1: F=v: T=t: V=f: gosub 500
550 L=L-1: return
600 ' Moves the top disc of peg F to peg T, on the screen too.
610 H=@(F*10): Q=@(F*10+H): @(F*10)=H-1: P=F: Z=0: gosub 700
620 H=@(T*10)+1: @(T*10)=H: @(T*10+H)=Q: P=T: Z=Q: gosub 700
630 M=M+1: locate 0,17: print "move "; M; ": disc "; Q; " to "; chr 64+T; "   ";
640 debug "move ";M;": disc ";Q;" from ";chr 64+F;" to ";chr 64+T;" at level ";L
650 waitvb 20: return
700 ' Draws disc Z (cells of the double-byte square, code 0x81a1) at
701 ' height H of peg P, or the bare peg when Z is 0.
710 c=4+(P-1)*9: y=14-H: locate c-3,y: print "       ";
720 if Z=0 then locate c,y: print "|";: return
730 locate c-Z+1,y: for k=1 to Z*2-1: print chr 0x81a1;: next: return
