// One course in the week grid, placed by its hours and coloured by its class.
import type { MouseEvent } from 'react';
import { BookOpen } from 'lucide-react';
import { courseBlockStyle } from '../../shared/classColors';
import {
  groupsText,
  isUnderWay,
  roomsText,
  statusLabel,
  subjectName,
  teachersText,
  timesText,
  type Course,
} from '../../shared/course';
import { blockBox } from './weekGrid';

/**
 * What a screen reader says for a course: first the block's visible lines in
 * their order (so a name spoken by voice control matches what is on screen),
 * then the hours and the marks the block only shows as colour or icon.
 */
export function courseSummary(course: Course): string {
  const parts = [subjectName(course) || 'Cours'];
  if (groupsText(course)) parts.push(groupsText(course));
  if (roomsText(course)) parts.push(roomsText(course));
  if (teachersText(course)) parts.push(teachersText(course));
  parts.push(timesText(course));
  if (course.canceled) parts.push('annulé');
  if (course.status) parts.push(course.status);
  if (course.lessonResourceID) parts.push('cahier de textes rempli');
  return parts.join(', ');
}

const CANCELED_BLOCK = { background: '#f1f5f9', borderColor: '#94a3b8', color: '#475569' };

interface Props {
  course: Course;
  now: Date;
  onOpen(course: Course, x: number, y: number, trigger: HTMLElement): void;
}

export function CourseBlock({ course, now, onOpen }: Props) {
  const box = blockBox(course);
  const subject = subjectName(course);
  const current = isUnderWay(course, now);
  const open = (e: MouseEvent<HTMLButtonElement>) => {
    const rect = e.currentTarget.getBoundingClientRect();
    // A keyboard press has no pointer position: open beside the block's centre.
    const x = e.detail === 0 ? rect.left + rect.width / 2 : e.clientX;
    const y = e.detail === 0 ? rect.top + rect.height / 2 : e.clientY;
    onOpen(course, x, y, e.currentTarget);
  };
  const classes = ['tt-block'];
  if (course.canceled) classes.push('is-canceled');
  if (current) classes.push('is-current');
  return (
    <button
      type="button"
      className={classes.join(' ')}
      style={{
        // A canceled course is greyed by colour, not by fading: faded text
        // would fall below a readable contrast.
        ...(course.canceled ? CANCELED_BLOCK : courseBlockStyle(subject, course.groupNames)),
        top: `${box.top * 100}%`,
        height: `${box.height * 100}%`,
      }}
      aria-label={courseSummary(course)}
      aria-current={current ? 'time' : undefined}
      data-course-id={course.id}
      onClick={open}
    >
      {/* The spaces keep the lines apart as words in the block's text, which
          its accessible name must contain; the grid does not lay them out. */}
      <span className="tt-block__line tt-block__subject">{subject || 'Cours'}</span>{' '}
      {groupsText(course) && <span className="tt-block__line">{groupsText(course)}</span>}{' '}
      {roomsText(course) && <span className="tt-block__line">{roomsText(course)}</span>}{' '}
      {teachersText(course) && <span className="tt-block__line">{teachersText(course)}</span>}
      {course.status && (
        <span className="tt-block__status" aria-hidden="true">
          <span className="tt-block__status-dot" />
          <span className="tt-block__status-text">{statusLabel(course.status)}</span>
        </span>
      )}
      {course.lessonResourceID && <BookOpen className="tt-block__book" aria-hidden="true" size={12} />}
    </button>
  );
}
